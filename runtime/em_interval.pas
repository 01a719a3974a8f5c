{ Interval arithmetic for bounding a watched relation over a piece of an integrator step.
  An interval holds every value an expression can take while its variables range over their
  bounds; the search for the turns of a condition passes over a piece of the step whose bound
  shows that the relation keeps its side there.

  Every result is widened outward (by a few units in the last place, see Dn/Up) so that it holds
  the exact value and the value the model's own double computation gives. The functions are meant
  to run with the processor's floating-point exceptions masked (the search masks them once for
  all its bounds): an overflow then gives an infinite bound, never an exception; a NaN bound is
  turned into the whole line. }
{$OPTIMIZATION ON}
unit em_interval;
{$mode delphi}{$modeswitch advancedrecords}
interface
uses Math, em_var;

type
  { A closed interval of reals; Lo > Hi is empty (no value: a function outside its domain).
    [-Inf, +Inf] is the whole line (nothing known). }
  TIv = record
    Lo, Hi: double;
    class operator Implicit(X: double): TIv; inline;
    class operator Add(const A, B: TIv): TIv; inline;
    class operator Subtract(const A, B: TIv): TIv; inline;
    class operator Multiply(const A, B: TIv): TIv;
    { A divisor holding 0: the whole line; a divisor that is 0 alone: empty. }
    class operator Divide(const A, B: TIv): TIv;
    class operator Negative(const A: TIv): TIv; inline;
  end;
  TIvFunc = function: TIv of object;
  { A condition over an interval: false throughout, true throughout, or either. }
  TIvTruth = (itFalse, itTrue, itEither);

{ Whether X is not a number (as Math's IsNan, in line). }
function IvIsNan(X: double): boolean; inline;
function Iv(Lo, Hi: double): TIv; inline;
function IvWhole: TIv; inline;
function IvEmpty: TIv; inline;
function IvIsEmpty(const A: TIv): boolean; inline;
function IvSin(const A: TIv): TIv;
function IvCos(const A: TIv): TIv;
function IvTg(const A: TIv): TIv;
function IvCtg(const A: TIv): TIv;
function IvArcSin(const A: TIv): TIv;
function IvArcCos(const A: TIv): TIv;
function IvArcTg(const A: TIv): TIv;
function IvSh(const A: TIv): TIv;
function IvCh(const A: TIv): TIv;
function IvTh(const A: TIv): TIv;
function IvArsh(const A: TIv): TIv;
function IvArch(const A: TIv): TIv;
function IvArth(const A: TIv): TIv;
function IvExp(const A: TIv): TIv;
function IvLn(const A: TIv): TIv;
function IvLg(const A: TIv): TIv;
function IvSqrt(const A: TIv): TIv;
function IvSqr(const A: TIv): TIv;
function IvAbs(const A: TIv): TIv;
function IvSign(const A: TIv): TIv;
function IvDeg(const A: TIv): TIv;
function IvRad(const A: TIv): TIv;
function IvMin(const A, B: TIv): TIv;
function IvMax(const A, B: TIv): TIv;
{ x**k, k a whole number: an even power of an interval holding 0 starts at 0. }
function IvPowI(const A: TIv; K: integer): TIv;
{ x**y, a real exponent: a base that can be negative gives the whole line unless the exponent is
  a whole number. }
function IvPow(const A, B: TIv): TIv;
{ The smallest interval holding both. }
function IvHull(const A, B: TIv): TIv;
function IvLess(const A, B: TIv): TIvTruth;
function IvLessEq(const A, B: TIv): TIvTruth;
function IvGreater(const A, B: TIv): TIvTruth;
function IvGreaterEq(const A, B: TIv): TIvTruth;
function IvEqual(const A, B: TIv): TIvTruth;
function IvNotEqual(const A, B: TIv): TIvTruth;
function IvAnd(A, B: TIvTruth): TIvTruth;
function IvOr(A, B: TIvTruth): TIvTruth;
function IvNot(A: TIvTruth): TIvTruth;
{ (if C then A else B): A where C is true throughout, B where false, their hull where either.
  Both A and B are computed; interval functions never raise, so that costs no error. }
function IvIf(C: TIvTruth; const A, B: TIv): TIv;
{ The bound of a variable over the sub-interval being bounded: an integrated variable's
  enclosure; a variable that does not change inside a step (a parameter, a discrete state) its
  value; any other (one the model must be evaluated for) the whole line, and IvUnknown is set. }
function IvVar(V: emPhaseVar): TIv;
{ A variable the model's equations and links never write (a state or output only actions set):
  it keeps its current value throughout a step, and that value is its bound. }
function IvHeld(V: emPhaseVar): TIv;
{ The model time over the sub-interval being bounded. }
function IvTime: TIv;

type
  TIvVarHook = function(V: emPhaseVar): TIv;
  TIvTimeHook = function: TIv;

var
  { Set by IvVar when a read cannot be bounded; cleared by the caller. }
  IvUnknown: boolean;
  { What IvVar and IvTime answer, set by the search while it bounds; unset, every read is the
    whole line and unknown. }
  IvVarHook: TIvVarHook = nil;
  IvTimeHook: TIvTimeHook = nil;

implementation

uses em_value;

const
  { The outward widening of a computed bound: relative 2**-48 (sixteen units in the last place,
    which covers the functions computed in extended precision and rounded to double, and the
    model's own computation of the same function in double), and the smallest denormal. }
  RelWiden = 3.5527136788005009e-15;
  AbsWiden = 4.9406564584124654e-324;
  Big = 1e300;
  HalfPi = 1.5707963267948966;
  TwoPi = 6.283185307179586;
  OnePi = 3.141592653589793;

type
  TRealFunc = function(X: double): double;

function IvIsNan(X: double): boolean;
begin
  Result := PQWord(@X)^ and QWord($7FFFFFFFFFFFFFFF) > QWord($7FF0000000000000);
end;

{ Min and Max of doubles (Math's overloads would take a whole-number argument as a single). }
function Min(A, B: double): double; inline;
begin
  if A < B then Result := A else Result := B;
end;

function Max(A, B: double): double; inline;
begin
  if A > B then Result := A else Result := B;
end;

function Dn(X: double): double; inline;
begin
  if IvIsNan(X) then exit(NegInfinity);
  if (X > Big) or (X < -Big) then
  begin
    if X < 0 then exit(NegInfinity);
    exit(X);
  end;
  Result := X - (Abs(X) * RelWiden + AbsWiden);
end;

function Up(X: double): double; inline;
begin
  if IvIsNan(X) then exit(Infinity);
  if (X > Big) or (X < -Big) then
  begin
    if X > 0 then exit(Infinity);
    exit(X);
  end;
  Result := X + (Abs(X) * RelWiden + AbsWiden);
end;

{ [Dn(L), Up(H)]. }
function Out(L, H: double): TIv; inline;
begin
  Result.Lo := Dn(L);
  Result.Hi := Up(H);
end;

function Iv(Lo, Hi: double): TIv;
begin
  if IvIsNan(Lo) then Lo := NegInfinity;
  if IvIsNan(Hi) then Hi := Infinity;
  Result.Lo := Lo;
  Result.Hi := Hi;
end;

function IvWhole: TIv;
begin
  Result.Lo := NegInfinity;
  Result.Hi := Infinity;
end;

function IvEmpty: TIv;
begin
  Result.Lo := Infinity;
  Result.Hi := NegInfinity;
end;

function IvIsEmpty(const A: TIv): boolean;
begin
  Result := A.Lo > A.Hi;
end;

class operator TIv.Implicit(X: double): TIv;
begin
  if IvIsNan(X) then exit(IvWhole);
  Result.Lo := X;
  Result.Hi := X;
end;

{ Out for the ends of a sum or a difference: an end that came to 0 stays 0, as a sum of two
  doubles rounds to 0 only when they cancel exactly (a relation whose two sides are equal all
  over a piece, as a counter at 0 in n < 0, keeps its side there). }
function OutSum(L, H: double): TIv; inline;
begin
  if L = 0 then Result.Lo := 0 else Result.Lo := Dn(L);
  if H = 0 then Result.Hi := 0 else Result.Hi := Up(H);
end;

class operator TIv.Add(const A, B: TIv): TIv;
begin
  if IvIsEmpty(A) or IvIsEmpty(B) then exit(IvEmpty);
  Result := OutSum(A.Lo + B.Lo, A.Hi + B.Hi);
end;

class operator TIv.Subtract(const A, B: TIv): TIv;
begin
  if IvIsEmpty(A) or IvIsEmpty(B) then exit(IvEmpty);
  Result := OutSum(A.Lo - B.Hi, A.Hi - B.Lo);
end;

{ X*Y where a zero factor gives 0 even against an infinite one (the bounds stand for reals). }
function Mul(X, Y: double): double; inline;
begin
  if (X = 0) or (Y = 0) then exit(0);
  Result := X * Y;
end;

class operator TIv.Multiply(const A, B: TIv): TIv;
var
  P1, P2, P3, P4, L, H: double;
begin
  if IvIsEmpty(A) or IvIsEmpty(B) then exit(IvEmpty);
  P1 := Mul(A.Lo, B.Lo); P2 := Mul(A.Lo, B.Hi); P3 := Mul(A.Hi, B.Lo); P4 := Mul(A.Hi, B.Hi);
  if IvIsNan(P1) or IvIsNan(P2) or IvIsNan(P3) or IvIsNan(P4) then exit(IvWhole);
  L := Min(Min(P1, P2), Min(P3, P4));
  H := Max(Max(P1, P2), Max(P3, P4));
  Result := Out(L, H);
end;

{ X/Y for a Y that is not 0; an infinite quotient of infinities is NaN (answered by the caller). }
function Quo(X, Y: double): double; inline;
begin
  if X = 0 then exit(0);
  Result := X / Y;
end;

class operator TIv.Divide(const A, B: TIv): TIv;
var
  P1, P2, P3, P4, L, H: double;
begin
  if IvIsEmpty(A) or IvIsEmpty(B) then exit(IvEmpty);
  if (B.Lo = 0) and (B.Hi = 0) then exit(IvEmpty);
  if (B.Lo <= 0) and (B.Hi >= 0) then exit(IvWhole);
  P1 := Quo(A.Lo, B.Lo); P2 := Quo(A.Lo, B.Hi); P3 := Quo(A.Hi, B.Lo); P4 := Quo(A.Hi, B.Hi);
  if IvIsNan(P1) or IvIsNan(P2) or IvIsNan(P3) or IvIsNan(P4) then exit(IvWhole);
  L := Min(Min(P1, P2), Min(P3, P4));
  H := Max(Max(P1, P2), Max(P3, P4));
  Result := Out(L, H);
end;

class operator TIv.Negative(const A: TIv): TIv;
begin
  if IvIsEmpty(A) then exit(IvEmpty);
  Result.Lo := -A.Hi;
  Result.Hi := -A.Lo;
end;

{ F over A for an F that does not decrease on A (A within F's domain). }
function Rising(const A: TIv; F: TRealFunc): TIv;
begin
  if IvIsEmpty(A) then exit(IvEmpty);
  Result := Out(F(A.Lo), F(A.Hi));
end;

{ F over A for an F that does not increase on A. }
function Falling(const A: TIv; F: TRealFunc): TIv;
begin
  if IvIsEmpty(A) then exit(IvEmpty);
  Result := Out(F(A.Hi), F(A.Lo));
end;

{ A cut to [L, H] (the part of A inside a function's domain). }
function Clip(const A: TIv; L, H: double): TIv;
begin
  Result.Lo := Max(A.Lo, L);
  Result.Hi := Min(A.Hi, H);
end;

{ True when some Phase + k*Period (k whole) may lie in A; a point a little outside counts, so
  that the rounding of Phase + k*Period never hides one. }
function HoldsPhase(const A: TIv; Phase, Period: double): boolean;
var
  K: double;
  J: integer;
  P, Slack: double;
begin
  Slack := 1e-12 * (1 + Max(Abs(A.Lo), Abs(A.Hi)));
  K := Floor((A.Lo - Phase) / Period);
  for J := 0 to 2 do
  begin
    P := Phase + (K + J) * Period;
    if (P >= A.Lo - Slack) and (P <= A.Hi + Slack) then exit(true);
  end;
  Result := false;
end;

{ The sine-like function F (period 2*pi, its highest value 1 at MaxPhase and its lowest -1 at
  MaxPhase + pi) over A. }
function Wave(const A: TIv; F: TRealFunc; MaxPhase: double): TIv;
var
  FL, FH: double;
begin
  if IvIsEmpty(A) then exit(IvEmpty);
  if IsInfinite(A.Lo) or IsInfinite(A.Hi) or (A.Hi - A.Lo >= TwoPi) or
     (Abs(A.Lo) > 1e15) or (Abs(A.Hi) > 1e15) then
    exit(Iv(-1, 1));
  FL := F(A.Lo);
  FH := F(A.Hi);
  Result := Out(Min(FL, FH), Max(FL, FH));
  if HoldsPhase(A, MaxPhase, TwoPi) then Result.Hi := 1;
  if HoldsPhase(A, MaxPhase + OnePi, TwoPi) then Result.Lo := -1;
  Result.Lo := Max(Result.Lo, -1);
  Result.Hi := Min(Result.Hi, 1);
end;

function CSin(X: double): double; cdecl; external 'm' name 'sin';
function CCos(X: double): double; cdecl; external 'm' name 'cos';

function FSin(X: double): double;
begin
  Result := CSin(X);
end;

function FCos(X: double): double;
begin
  Result := CCos(X);
end;

function FTan(X: double): double;
begin
  Result := System.Sin(X) / System.Cos(X);
end;

function FCot(X: double): double;
begin
  Result := System.Cos(X) / System.Sin(X);
end;

function FArcSin(X: double): double; begin Result := Math.ArcSin(X); end;
function FArcCos(X: double): double; begin Result := Math.ArcCos(X); end;
function FArcTan(X: double): double; begin Result := System.ArcTan(X); end;
function FSinh(X: double): double; begin Result := Math.Sinh(X); end;
function FCosh(X: double): double; begin Result := Math.Cosh(X); end;
function FTanh(X: double): double; begin Result := Math.Tanh(X); end;
function FArsh(X: double): double; begin Result := Math.ArcSinh(X); end;
function FArch(X: double): double; begin Result := Math.ArcCosh(X); end;
function FArth(X: double): double; begin Result := Math.ArcTanh(X); end;
function FExp(X: double): double; begin Result := System.Exp(X); end;
function FLn(X: double): double;
begin
  if X <= 0 then exit(NegInfinity);
  if IsInfinite(X) then exit(Infinity);
  Result := System.Ln(X);
end;
function FLg(X: double): double;
begin
  if X <= 0 then exit(NegInfinity);
  if IsInfinite(X) then exit(Infinity);
  Result := Math.Log10(X);
end;
function FSqrt(X: double): double;
begin
  if IsInfinite(X) then exit(Infinity);
  Result := System.Sqrt(X);
end;
function FDeg(X: double): double; begin Result := X * (180 / OnePi); end;
function FRad(X: double): double; begin Result := X * (OnePi / 180); end;

function IvSin(const A: TIv): TIv;
begin
  Result := Wave(A, FSin, HalfPi);
end;

function IvCos(const A: TIv): TIv;
begin
  Result := Wave(A, FCos, 0);
end;

function IvTg(const A: TIv): TIv;
begin
  if IvIsEmpty(A) then exit(IvEmpty);
  if IsInfinite(A.Lo) or IsInfinite(A.Hi) or (A.Hi - A.Lo >= OnePi) or
     (Abs(A.Lo) > 1e15) or (Abs(A.Hi) > 1e15) or HoldsPhase(A, HalfPi, OnePi) then
    exit(IvWhole);
  Result := Rising(A, FTan);
end;

function IvCtg(const A: TIv): TIv;
begin
  if IvIsEmpty(A) then exit(IvEmpty);
  if IsInfinite(A.Lo) or IsInfinite(A.Hi) or (A.Hi - A.Lo >= OnePi) or
     (Abs(A.Lo) > 1e15) or (Abs(A.Hi) > 1e15) or HoldsPhase(A, 0, OnePi) then
    exit(IvWhole);
  Result := Falling(A, FCot);
end;

function IvArcSin(const A: TIv): TIv;
begin
  Result := Rising(Clip(A, -1, 1), FArcSin);
end;

function IvArcCos(const A: TIv): TIv;
begin
  Result := Falling(Clip(A, -1, 1), FArcCos);
end;

function IvArcTg(const A: TIv): TIv;
begin
  Result := Rising(A, FArcTan);
end;

function IvSh(const A: TIv): TIv;
begin
  Result := Rising(A, FSinh);
end;

function IvCh(const A: TIv): TIv;
begin
  Result := Rising(IvAbs(A), FCosh);
  if not IvIsEmpty(Result) and (Result.Lo < 1) then Result.Lo := 1;
end;

function IvTh(const A: TIv): TIv;
begin
  Result := Rising(A, FTanh);
  if IvIsEmpty(Result) then exit;
  Result.Lo := Max(Result.Lo, -1);
  Result.Hi := Min(Result.Hi, 1);
end;

function IvArsh(const A: TIv): TIv;
begin
  Result := Rising(A, FArsh);
end;

function IvArch(const A: TIv): TIv;
begin
  Result := Rising(Clip(A, 1, Infinity), FArch);
  if not IvIsEmpty(Result) and (Result.Lo < 0) then Result.Lo := 0;
end;

function IvArth(const A: TIv): TIv;
var
  C: TIv;
begin
  C := Clip(A, -1, 1);
  if IvIsEmpty(C) then exit(IvEmpty);
  if C.Lo <= -1 then Result.Lo := NegInfinity else Result.Lo := Dn(FArth(C.Lo));
  if C.Hi >= 1 then Result.Hi := Infinity else Result.Hi := Up(FArth(C.Hi));
end;

function IvExp(const A: TIv): TIv;
begin
  Result := Rising(A, FExp);
  if not IvIsEmpty(Result) and (Result.Lo < 0) then Result.Lo := 0;
end;

function IvLn(const A: TIv): TIv;
var
  C: TIv;
begin
  C := Clip(A, 0, Infinity);
  if IvIsEmpty(C) or (C.Hi <= 0) then exit(IvEmpty);
  Result := Rising(C, FLn);
end;

function IvLg(const A: TIv): TIv;
var
  C: TIv;
begin
  C := Clip(A, 0, Infinity);
  if IvIsEmpty(C) or (C.Hi <= 0) then exit(IvEmpty);
  Result := Rising(C, FLg);
end;

function IvSqrt(const A: TIv): TIv;
begin
  Result := Rising(Clip(A, 0, Infinity), FSqrt);
  if not IvIsEmpty(Result) and (Result.Lo < 0) then Result.Lo := 0;
end;

function IvSqr(const A: TIv): TIv;
begin
  Result := IvPowI(A, 2);
end;

function IvAbs(const A: TIv): TIv;
begin
  if IvIsEmpty(A) then exit(IvEmpty);
  if A.Lo >= 0 then exit(A);
  if A.Hi <= 0 then exit(-A);
  Result.Lo := 0;
  Result.Hi := Max(-A.Lo, A.Hi);
end;

function SignOf(X: double): double; inline;
begin
  if X > 0 then Result := 1 else if X < 0 then Result := -1 else Result := 0;
end;

function IvSign(const A: TIv): TIv;
begin
  if IvIsEmpty(A) then exit(IvEmpty);
  Result.Lo := SignOf(A.Lo);
  Result.Hi := SignOf(A.Hi);
end;

function IvDeg(const A: TIv): TIv;
begin
  Result := Rising(A, FDeg);
end;

function IvRad(const A: TIv): TIv;
begin
  Result := Rising(A, FRad);
end;

function IvMin(const A, B: TIv): TIv;
begin
  if IvIsEmpty(A) or IvIsEmpty(B) then exit(IvEmpty);
  Result.Lo := Min(A.Lo, B.Lo);
  Result.Hi := Min(A.Hi, B.Hi);
end;

function IvMax(const A, B: TIv): TIv;
begin
  if IvIsEmpty(A) or IvIsEmpty(B) then exit(IvEmpty);
  Result.Lo := Max(A.Lo, B.Lo);
  Result.Hi := Max(A.Hi, B.Hi);
end;

{ |X|**K for K >= 1, widened by the K roundings of the repeated products. }
function PowAbove(X: double; K: integer; Upward: boolean): double;
var
  P, W: double;
begin
  P := Math.IntPower(X, K);
  if IvIsNan(P) then
    if Upward then exit(Infinity) else exit(NegInfinity);
  if IsInfinite(P) then exit(P);
  W := Abs(P) * RelWiden * (K + 1) + AbsWiden;
  if Upward then Result := P + W else Result := P - W;
end;

function IvPowI(const A: TIv; K: integer): TIv;
var
  M: TIv;
begin
  if IvIsEmpty(A) then exit(IvEmpty);
  if K = 0 then exit(TIv(1.0));
  if K < 0 then exit(TIv(1.0) / IvPowI(A, -K));
  if Odd(K) then
  begin
    Result.Lo := PowAbove(A.Lo, K, false);
    Result.Hi := PowAbove(A.Hi, K, true);
    exit;
  end;
  M := IvAbs(A);
  if M.Lo = 0 then Result.Lo := 0 else Result.Lo := Max(0, PowAbove(M.Lo, K, false));
  Result.Hi := PowAbove(M.Hi, K, true);
end;

function IvPow(const A, B: TIv): TIv;
var
  K: double;
begin
  if IvIsEmpty(A) or IvIsEmpty(B) then exit(IvEmpty);
  if (B.Lo = B.Hi) and not IsInfinite(B.Lo) and (Frac(B.Lo) = 0) and (Abs(B.Lo) <= 1024) then
  begin
    K := B.Lo;
    exit(IvPowI(A, Round(K)));
  end;
  if A.Lo < 0 then exit(IvWhole);
  Result := IvExp(B * IvLn(A));
  if A.Lo = 0 then Result := IvHull(Result, TIv(0.0));
end;

function IvHull(const A, B: TIv): TIv;
begin
  if IvIsEmpty(A) then exit(B);
  if IvIsEmpty(B) then exit(A);
  Result.Lo := Min(A.Lo, B.Lo);
  Result.Hi := Max(A.Hi, B.Hi);
end;

function IvLess(const A, B: TIv): TIvTruth;
begin
  if IvIsEmpty(A) or IvIsEmpty(B) then exit(itEither);
  if A.Hi < B.Lo then exit(itTrue);
  if A.Lo >= B.Hi then exit(itFalse);
  Result := itEither;
end;

function IvLessEq(const A, B: TIv): TIvTruth;
begin
  if IvIsEmpty(A) or IvIsEmpty(B) then exit(itEither);
  if A.Hi <= B.Lo then exit(itTrue);
  if A.Lo > B.Hi then exit(itFalse);
  Result := itEither;
end;

function IvGreater(const A, B: TIv): TIvTruth;
begin
  Result := IvLess(B, A);
end;

function IvGreaterEq(const A, B: TIv): TIvTruth;
begin
  Result := IvLessEq(B, A);
end;

function IvEqual(const A, B: TIv): TIvTruth;
begin
  if IvIsEmpty(A) or IvIsEmpty(B) then exit(itEither);
  if (A.Hi < B.Lo) or (B.Hi < A.Lo) then exit(itFalse);
  if (A.Lo = A.Hi) and (B.Lo = B.Hi) and (A.Lo = B.Lo) then exit(itTrue);
  Result := itEither;
end;

function IvNotEqual(const A, B: TIv): TIvTruth;
begin
  Result := IvNot(IvEqual(A, B));
end;

function IvAnd(A, B: TIvTruth): TIvTruth;
begin
  if (A = itFalse) or (B = itFalse) then exit(itFalse);
  if (A = itTrue) and (B = itTrue) then exit(itTrue);
  Result := itEither;
end;

function IvOr(A, B: TIvTruth): TIvTruth;
begin
  if (A = itTrue) or (B = itTrue) then exit(itTrue);
  if (A = itFalse) and (B = itFalse) then exit(itFalse);
  Result := itEither;
end;

function IvNot(A: TIvTruth): TIvTruth;
begin
  case A of
    itFalse: Result := itTrue;
    itTrue: Result := itFalse;
  else
    Result := itEither;
  end;
end;

function IvIf(C: TIvTruth; const A, B: TIv): TIv;
begin
  case C of
    itTrue: Result := A;
    itFalse: Result := B;
  else
    Result := IvHull(A, B);
  end;
end;

function IvVar(V: emPhaseVar): TIv;
begin
  if Assigned(IvVarHook) then exit(IvVarHook(V));
  IvUnknown := true;
  Result := IvWhole;
end;

function IvHeld(V: emPhaseVar): TIv;
var
  X: double;
begin
  X := V.V.V;
  Result := Iv(X, X);
end;

function IvTime: TIv;
begin
  if Assigned(IvTimeHook) then exit(IvTimeHook());
  IvUnknown := true;
  Result := IvWhole;
end;

end.
