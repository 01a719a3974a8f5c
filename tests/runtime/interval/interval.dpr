{ The interval functions of em_interval: for each case of a table (a function and an argument
  interval) the value of the model's own function at a dense set of points of the interval lies
  inside the function's interval, and the interval is not wider than it must be by much; then
  the edges of the domains, the divisions by an interval holding 0, empty intervals and the
  comparisons. Prints "interval: all checks passed", else each failure, and exits with 1. }
program interval;
{$mode delphi}
uses SysUtils, Math, qx_pdf, em_interval;

type
  TPointFunc = function(X: double): double;
  TIvFunc1 = function(const A: TIv): TIv;
  TCase = record
    Name: ansistring;
    F: TPointFunc;
    G: TIvFunc1;
    Lo, Hi: double;
    { The interval may be wider than the sampled values by at most this much, relative to
      1 + the size of the bound (a bound that gives up, e.g. the whole line, fails the case). }
    Slack: double;
  end;

var
  Failures: integer = 0;

procedure Fail(const What: ansistring);
begin
  Inc(Failures);
  WriteLn(What);
end;

function Text(const A: TIv): ansistring;
begin
  Result := '[' + FloatToStr(A.Lo) + ', ' + FloatToStr(A.Hi) + ']';
end;

function PSin(X: double): double; begin Result := qx_pdf.sin(X); end;
function PCos(X: double): double; begin Result := qx_pdf.cos(X); end;
function PTg(X: double): double; begin Result := qx_pdf.tg(X); end;
function PCtg(X: double): double; begin Result := qx_pdf.ctg(X); end;
function PArcSin(X: double): double; begin Result := qx_pdf.arcsin(X); end;
function PArcCos(X: double): double; begin Result := qx_pdf.arccos(X); end;
function PArcTg(X: double): double; begin Result := qx_pdf.arctg(X); end;
function PSh(X: double): double; begin Result := qx_pdf.sh(X); end;
function PCh(X: double): double; begin Result := qx_pdf.ch(X); end;
function PTh(X: double): double; begin Result := qx_pdf.th(X); end;
function PArsh(X: double): double; begin Result := qx_pdf.arsh(X); end;
function PArch(X: double): double; begin Result := qx_pdf.arch(X); end;
function PArth(X: double): double; begin Result := qx_pdf.arth(X); end;
function PExp(X: double): double; begin Result := qx_pdf.exp(X); end;
function PLn(X: double): double; begin Result := qx_pdf.ln(X); end;
function PLg(X: double): double; begin Result := qx_pdf.lg(X); end;
function PSqrt(X: double): double; begin Result := qx_pdf.sqrt(X); end;
function PSqr(X: double): double; begin Result := qx_pdf.d_Sqr(X); end;
function PAbs(X: double): double; begin Result := Abs(X); end;
function PSign(X: double): double; begin Result := qx_pdf.sign(X); end;
function PDeg(X: double): double; begin Result := qx_pdf.deg(X); end;
function PRad(X: double): double; begin Result := qx_pdf.rad(X); end;
function PCube(X: double): double; begin Result := X * X * X; end;
function PFourth(X: double): double; begin Result := Sqr(Sqr(X)); end;
function PInv2(X: double): double; begin Result := 1 / (X * X); end;
function PPow(X: double): double; begin Result := Power(X, 1.7); end;
function GCube(const A: TIv): TIv; begin Result := IvPowI(A, 3); end;
function GFourth(const A: TIv): TIv; begin Result := IvPowI(A, 4); end;
function GInv2(const A: TIv): TIv; begin Result := IvPowI(A, -2); end;
function GPow(const A: TIv): TIv; begin Result := IvPow(A, 1.7); end;

function C(const N: ansistring; F: TPointFunc; G: TIvFunc1; Lo, Hi, Slack: double): TCase;
begin
  Result.Name := N; Result.F := F; Result.G := G;
  Result.Lo := Lo; Result.Hi := Hi; Result.Slack := Slack;
end;

{ Every sampled value of the case's function inside its interval; the interval no wider than
  the sampled range and the slack. }
procedure Sampled(const K: TCase);
const
  Points = 4000;
var
  R: TIv;
  J: integer;
  X, Y, L, H: double;
begin
  R := K.G(Iv(K.Lo, K.Hi));
  L := Infinity; H := NegInfinity;
  for J := 0 to Points do
  begin
    if J = Points then X := K.Hi else X := K.Lo + (K.Hi - K.Lo) * J / Points;
    Y := K.F(X);
    L := Min(L, Y); H := Max(H, Y);
    if (Y < R.Lo) or (Y > R.Hi) then
    begin
      Fail(K.Name + ' over [' + FloatToStr(K.Lo) + ', ' + FloatToStr(K.Hi) + '] gives ' +
           Text(R) + ' but is ' + FloatToStr(Y) + ' at ' + FloatToStr(X));
      exit;
    end;
  end;
  if (L - R.Lo > K.Slack * (1 + Abs(L))) or (R.Hi - H > K.Slack * (1 + Abs(H))) then
    Fail(K.Name + ' over [' + FloatToStr(K.Lo) + ', ' + FloatToStr(K.Hi) + '] gives ' + Text(R) +
         ', much wider than the values ' + Text(Iv(L, H)));
end;

procedure Expect(const What: ansistring; const R: TIv; Lo, Hi: double);
begin
  if IvIsEmpty(R) or (R.Lo > Lo) or (R.Hi < Hi) or (Abs(R.Lo - Lo) > 1e-9 * (1 + Abs(Lo))) or
     (Abs(R.Hi - Hi) > 1e-9 * (1 + Abs(Hi))) then
    if not ((R.Lo = Lo) and (R.Hi = Hi)) then
      Fail(What + ' gives ' + Text(R) + ', expected ' + Text(Iv(Lo, Hi)));
end;

procedure ExpectEmpty(const What: ansistring; const R: TIv);
begin
  if not IvIsEmpty(R) then Fail(What + ' gives ' + Text(R) + ', expected empty');
end;

procedure ExpectTruth(const What: ansistring; T, Expected: TIvTruth);
const
  Names: array[TIvTruth] of ansistring = ('false', 'true', 'either');
begin
  if T <> Expected then Fail(What + ' gives ' + Names[T] + ', expected ' + Names[Expected]);
end;

procedure Table;
var
  Cases: array of TCase;
  K: integer;
begin
  Cases := [
    C('sin', PSin, IvSin, 0.3, 1.2, 1e-12),
    C('sin', PSin, IvSin, 1.2, 2.0, 1e-6),              { the top at pi/2 }
    C('sin', PSin, IvSin, 456.1, 459.9, 1e-6),          { a turn far from 0 }
    C('sin', PSin, IvSin, -3.0, -2.9, 1e-12),
    C('cos', PCos, IvCos, -0.4, 0.7, 1e-6),             { the top at 0 }
    C('cos', PCos, IvCos, 2.5, 4.0, 1e-6),              { the bottom at pi }
    C('cos', PCos, IvCos, 100.0, 100.001, 1e-12),
    C('tg', PTg, IvTg, -1.5, 1.5, 1e-9),
    C('tg', PTg, IvTg, 1.6, 4.6, 1e-9),
    C('ctg', PCtg, IvCtg, 0.1, 3.0, 1e-9),
    C('arcsin', PArcSin, IvArcSin, -1.0, 0.99, 1e-12),
    C('arccos', PArcCos, IvArcCos, -0.5, 1.0, 1e-12),
    C('arctg', PArcTg, IvArcTg, -50.0, 3.0, 1e-12),
    C('sh', PSh, IvSh, -3.0, 2.0, 1e-12),
    C('ch', PCh, IvCh, -3.0, 2.0, 1e-6),
    C('ch', PCh, IvCh, 0.5, 2.0, 1e-12),
    C('th', PTh, IvTh, -3.0, 0.2, 1e-12),
    C('arsh', PArsh, IvArsh, -1e-8, 5.0, 1e-12),
    C('arch', PArch, IvArch, 1.0, 9.0, 1e-12),
    C('arth', PArth, IvArth, -0.9, 0.99, 1e-12),
    C('exp', PExp, IvExp, -20.0, 30.0, 1e-12),
    C('exp', PExp, IvExp, -1e-9, 1e-9, 1e-12),
    C('ln', PLn, IvLn, 1e-6, 40.0, 1e-12),
    C('lg', PLg, IvLg, 0.5, 1e6, 1e-12),
    C('sqrt', PSqrt, IvSqrt, 0.0, 7.0, 1e-12),
    C('sqr', PSqr, IvSqr, -3.0, 2.0, 1e-9),
    C('sqr', PSqr, IvSqr, 1.0, 2.0, 1e-12),
    C('abs', PAbs, IvAbs, -3.0, 2.0, 1e-9),
    C('sign', PSign, IvSign, -3.0, 2.0, 0),
    C('sign', PSign, IvSign, 0.0, 2.0, 0),
    C('deg', PDeg, IvDeg, -3.0, 2.0, 1e-9),
    C('rad', PRad, IvRad, -300.0, 200.0, 1e-9),
    C('x**3', PCube, GCube, -1.5, 2.0, 1e-9),
    C('x**4', PFourth, GFourth, -1.5, 1.2, 1e-9),
    C('x**4', PFourth, GFourth, -1.5, -1.2, 1e-9),
    C('x**-2', PInv2, GInv2, 0.5, 3.0, 1e-9),
    C('x**1.7', PPow, GPow, 0.0, 3.0, 1e-9),
    C('x**1.7', PPow, GPow, 0.25, 3.0, 1e-9)];
  for K := 0 to High(Cases) do Sampled(Cases[K]);
end;

{ The arithmetic operators against the values of a grid of pairs of points. }
procedure Operators;
const
  Boxes: array[0..5, 0..1] of double =
    ((-2, 3), (0.5, 1.5), (-4, -0.25), (0, 0), (1e-3, 2e-3), (-1e10, 1e-10));
var
  I, J, P, Q: integer;
  A, B, R: TIv;
  X, Y, V: double;
  Op: integer;
const
  OpNames: array[0..3] of ansistring = ('+', '-', '*', '/');
begin
  for I := 0 to High(Boxes) do
    for J := 0 to High(Boxes) do
      for Op := 0 to 3 do
      begin
        A := Iv(Boxes[I, 0], Boxes[I, 1]);
        B := Iv(Boxes[J, 0], Boxes[J, 1]);
        case Op of
          0: R := A + B;
          1: R := A - B;
          2: R := A * B;
        else
          R := A / B;
        end;
        for P := 0 to 20 do
          for Q := 0 to 20 do
          begin
            X := A.Lo + (A.Hi - A.Lo) * P / 20;
            Y := B.Lo + (B.Hi - B.Lo) * Q / 20;
            case Op of
              0: V := X + Y;
              1: V := X - Y;
              2: V := X * Y;
            else
              if Y = 0 then continue;
              V := X / Y;
            end;
            if IvIsEmpty(R) or (V < R.Lo) or (V > R.Hi) then
            begin
              Fail(Text(A) + ' ' + OpNames[Op] + ' ' + Text(B) + ' gives ' + Text(R) + ' but ' +
                   FloatToStr(X) + ' ' + OpNames[Op] + ' ' + FloatToStr(Y) + ' = ' + FloatToStr(V));
              break;
            end;
          end;
      end;
  Expect('-[1, 2]', -Iv(1, 2), -2, -1);
  Expect('[1, 2] + 3', Iv(1, 2) + 3, 4, 5);
  { Two sides equal all over a piece give a difference of exactly 0, on neither side of it; an
    end that does not cancel is still widened outward. }
  R := TIv(0.0) - 0.0;
  if (R.Lo <> 0) or (R.Hi <> 0) then Fail('0 - 0 gives ' + Text(R));
  R := TIv(0.1) - 0.1;
  if (R.Lo <> 0) or (R.Hi <> 0) then Fail('0.1 - 0.1 gives ' + Text(R));
  R := TIv(-0.3) + 0.3;
  if (R.Lo <> 0) or (R.Hi <> 0) then Fail('-0.3 + 0.3 gives ' + Text(R));
  R := Iv(0.1, 0.2) - 0.1;
  if (R.Lo <> 0) or not (R.Hi > 0.2 - 0.1) then Fail('[0.1, 0.2] - 0.1 gives ' + Text(R));
  R := TIv(0.1) - 0.3;
  if not (R.Lo < 0.1 - 0.3) or not (R.Hi > 0.1 - 0.3) then Fail('0.1 - 0.3 gives ' + Text(R));
end;

procedure Edges;
var
  W: TIv;
begin
  W := IvWhole;
  Expect('sqrt of [-1, 4]', IvSqrt(Iv(-1, 4)), 0, 2);
  ExpectEmpty('sqrt of [-2, -1]', IvSqrt(Iv(-2, -1)));
  Expect('ln of [0, 1]', IvLn(Iv(0, 1)), NegInfinity, 0);
  ExpectEmpty('ln of [-1, 0]', IvLn(Iv(-1, 0)));
  Expect('lg of [0, 10]', IvLg(Iv(0, 10)), NegInfinity, 1);
  Expect('arcsin of [0.5, 7]', IvArcSin(Iv(0.5, 7)), Math.ArcSin(0.5), Pi / 2);
  ExpectEmpty('arccos of [1.5, 7]', IvArcCos(Iv(1.5, 7)));
  Expect('arth of [0, 1]', IvArth(Iv(0, 1)), 0, Infinity);
  ExpectEmpty('arch of [-1, 0.5]', IvArch(Iv(-1, 0.5)));
  Expect('[1, 2] / [-1, 1]', Iv(1, 2) / Iv(-1, 1), NegInfinity, Infinity);
  Expect('[1, 2] / [0, 1]', Iv(1, 2) / Iv(0, 1), NegInfinity, Infinity);
  ExpectEmpty('[1, 2] / 0', Iv(1, 2) / 0.0);
  Expect('sin over more than a period', IvSin(Iv(0, 7)), -1, 1);
  Expect('sin of the whole line', IvSin(W), -1, 1);
  Expect('cos over a period from 3', IvCos(Iv(3, 3 + 2 * Pi)), -1, 1);
  Expect('tg over a pole', IvTg(Iv(1.5, 1.7)), NegInfinity, Infinity);
  Expect('ctg over a pole', IvCtg(Iv(-0.1, 0.1)), NegInfinity, Infinity);
  Expect('x**2 of [-3, 2]', IvPowI(Iv(-3, 2), 2), 0, 9);
  Expect('x**3 of [-3, 2]', IvPowI(Iv(-3, 2), 3), -27, 8);
  Expect('x**0 of [-3, 2]', IvPowI(Iv(-3, 2), 0), 1, 1);
  Expect('x**-1 of [-3, 2]', IvPowI(Iv(-3, 2), -1), NegInfinity, Infinity);
  Expect('x**2.0 as a whole power', IvPow(Iv(-3, 2), 2.0), 0, 9);
  Expect('x**0.5 of a base that can be negative', IvPow(Iv(-3, 2), 0.5), NegInfinity, Infinity);
  Expect('exp of [-inf, 0]', IvExp(Iv(NegInfinity, 0)), 0, 1);
  Expect('exp of [800, 900]', IvExp(Iv(800, 900)), Infinity, Infinity);
  Expect('[0, 0] * the whole line', TIv(0.0) * W, 0, 0);
  Expect('the whole line + the whole line', W + W, NegInfinity, Infinity);
  Expect('the whole line - the whole line', W - W, NegInfinity, Infinity);
  Expect('[1, inf] / [1, inf]', Iv(1, Infinity) / Iv(1, Infinity), NegInfinity, Infinity);
  Expect('a NaN point', TIv(NaN), NegInfinity, Infinity);
  Expect('hull', IvHull(Iv(1, 2), Iv(5, 6)), 1, 6);
  Expect('hull with empty', IvHull(IvEmpty, Iv(5, 6)), 5, 6);
  Expect('min', IvMin(Iv(1, 4), Iv(2, 3)), 1, 3);
  Expect('max', IvMax(Iv(1, 4), Iv(2, 3)), 2, 4);
  { Empty inputs stay empty through every function and operator. }
  ExpectEmpty('sin of empty', IvSin(IvEmpty));
  ExpectEmpty('cos of empty', IvCos(IvEmpty));
  ExpectEmpty('tg of empty', IvTg(IvEmpty));
  ExpectEmpty('exp of empty', IvExp(IvEmpty));
  ExpectEmpty('sqr of empty', IvSqr(IvEmpty));
  ExpectEmpty('abs of empty', IvAbs(IvEmpty));
  ExpectEmpty('empty + [1, 2]', IvEmpty + Iv(1, 2));
  ExpectEmpty('[1, 2] * empty', Iv(1, 2) * IvEmpty);
  ExpectEmpty('empty / [1, 2]', IvEmpty / Iv(1, 2));
  ExpectEmpty('-empty', -IvEmpty);
  ExpectEmpty('min with empty', IvMin(IvEmpty, Iv(1, 2)));
  ExpectEmpty('x**2 of empty', IvPowI(IvEmpty, 2));
  ExpectEmpty('x**y of empty', IvPow(IvEmpty, 2.5));
end;

procedure Truths;
var
  IvUnknownBefore: boolean;
  R: TIv;
begin
  ExpectTruth('[1, 2] < [3, 4]', IvLess(Iv(1, 2), Iv(3, 4)), itTrue);
  ExpectTruth('[1, 3] < [3, 4]', IvLess(Iv(1, 3), Iv(3, 4)), itEither);
  ExpectTruth('[1, 3] <= [3, 4]', IvLessEq(Iv(1, 3), Iv(3, 4)), itTrue);
  ExpectTruth('[3, 4] < [1, 3]', IvLess(Iv(3, 4), Iv(1, 3)), itFalse);
  ExpectTruth('[3, 4] <= [1, 3]', IvLessEq(Iv(3, 4), Iv(1, 3)), itEither);
  ExpectTruth('[5, 6] > [1, 3]', IvGreater(Iv(5, 6), Iv(1, 3)), itTrue);
  ExpectTruth('[1, 3] >= [3, 4]', IvGreaterEq(Iv(1, 3), Iv(3, 4)), itEither);
  ExpectTruth('[3, 4] >= [1, 3]', IvGreaterEq(Iv(3, 4), Iv(1, 3)), itTrue);
  ExpectTruth('2 = 2', IvEqual(2.0, 2.0), itTrue);
  ExpectTruth('[1, 2] = [3, 4]', IvEqual(Iv(1, 2), Iv(3, 4)), itFalse);
  ExpectTruth('[1, 3] = [3, 4]', IvEqual(Iv(1, 3), Iv(3, 4)), itEither);
  ExpectTruth('[1, 2] <> [3, 4]', IvNotEqual(Iv(1, 2), Iv(3, 4)), itTrue);
  ExpectTruth('empty < [1, 2]', IvLess(IvEmpty, Iv(1, 2)), itEither);
  ExpectTruth('true and either', IvAnd(itTrue, itEither), itEither);
  ExpectTruth('false and either', IvAnd(itFalse, itEither), itFalse);
  ExpectTruth('true or either', IvOr(itTrue, itEither), itTrue);
  ExpectTruth('false or false', IvOr(itFalse, itFalse), itFalse);
  ExpectTruth('not either', IvNot(itEither), itEither);
  ExpectTruth('not true', IvNot(itTrue), itFalse);
  Expect('if true', IvIf(itTrue, Iv(1, 2), Iv(5, 6)), 1, 2);
  Expect('if false', IvIf(itFalse, Iv(1, 2), Iv(5, 6)), 5, 6);
  Expect('if either', IvIf(itEither, Iv(1, 2), Iv(5, 6)), 1, 6);
  { Unhooked, a variable and the time are unknown and the whole line. }
  IvUnknownBefore := IvUnknown;
  IvUnknown := false;
  R := IvVar(nil);
  Expect('an unhooked variable', R, NegInfinity, Infinity);
  if not IvUnknown then Fail('an unhooked variable does not set IvUnknown');
  IvUnknown := false;
  R := IvTime;
  Expect('the unhooked time', R, NegInfinity, Infinity);
  if not IvUnknown then Fail('the unhooked time does not set IvUnknown');
  IvUnknown := IvUnknownBefore;
end;

begin
  SetExceptionMask([exInvalidOp, exDenormalized, exZeroDivide, exOverflow, exUnderflow,
                    exPrecision]);
  Table;
  Operators;
  Edges;
  Truths;
  if Failures > 0 then
  begin
    WriteLn('interval: ', Failures, ' checks failed');
    Halt(1);
  end;
  WriteLn('interval: all checks passed');
end.
