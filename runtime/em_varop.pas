{ Arithmetic of variants holding reals, done in place.

  Values of phase variables are variants, and the generated formulas and right-hand sides
  compute on them with the variant operators. The variant manager's general operators find a
  common type for every operation; here the four arithmetic operators, the comparisons, the
  negation and the conversion to a real take a short road when one operand is a real and the
  other a real or a small integer, with the same result as the general road (which converts both
  to double and computes in double). Every other case goes on to the manager installed before. }
unit em_varop;
{$mode delphi}
interface

{ The variant manager the short roads fall back on (the one installed before this unit's). }
procedure GetGeneralVariantManager(var M: TVariantManager);

implementation

uses Variants;

var
  Base: TVariantManager;

{ X := the value of D when D holds a real or a small integer. }
function AsReal(const D: TVarData; out X: double): boolean; inline;
begin
  Result := true;
  case D.vType of
    varDouble: X := D.vDouble;
    varInteger: X := D.vInteger;
    varSmallint: X := D.vSmallInt;
    varShortInt: X := D.vShortInt;
    varByte: X := D.vByte;
    varWord: X := D.vWord;
  else
    Result := false;
  end;
end;

{ Both operands are numbers of which one at least is a real. }
function RealPair(const L, R: TVarData; out X, Y: double): boolean; inline;
begin
  Result := ((L.vType = varDouble) or (R.vType = varDouble)) and AsReal(L, X) and AsReal(R, Y);
end;

procedure RealOp(var Left: variant; const Right: variant; OpCode: TVarOp);
var
  X, Y: double;
begin
  if (OpCode in [opAdd, opSubtract, opMultiply, opDivide]) and
     RealPair(TVarData(Left), TVarData(Right), X, Y) then
  begin
    case OpCode of
      opAdd: X := X + Y;
      opSubtract: X := X - Y;
      opMultiply: X := X * Y;
    else
      X := X / Y;
    end;
    { Left held a simple number: nothing to release. }
    TVarData(Left).vType := varDouble;
    TVarData(Left).vDouble := X;
  end
  else
    Base.varop(Left, Right, OpCode);
end;

{ The general comparison's order of two reals: equal, else "less" for = and <> or when X < Y,
  else "greater" (so a NaN compares as greater). }
function RealCmp(const Left, Right: variant; const OpCode: TVarOp): boolean;
var
  X, Y: double;
  C: ShortInt;
begin
  if (OpCode >= opCmpEq) and (OpCode <= opCmpGe) and
     RealPair(TVarData(Left), TVarData(Right), X, Y) then
  begin
    if X = Y then
      C := 0
    else if (OpCode = opCmpEq) or (OpCode = opCmpNe) or (X < Y) then
      C := -1
    else
      C := 1;
    case OpCode of
      opCmpEq: Result := C = 0;
      opCmpNe: Result := C <> 0;
      opCmpLt: Result := C < 0;
      opCmpLe: Result := C <= 0;
      opCmpGt: Result := C > 0;
    else
      Result := C >= 0;
    end;
  end
  else
    Result := Base.cmpop(Left, Right, OpCode);
end;

procedure RealNeg(var V: variant);
begin
  if TVarData(V).vType = varDouble then
    TVarData(V).vDouble := -TVarData(V).vDouble
  else
    Base.varneg(V);
end;

function RealOf(const V: variant): extended;
begin
  if TVarData(V).vType = varDouble then
    Result := TVarData(V).vDouble
  else
    Result := Base.vartoreal(V);
end;

procedure GetGeneralVariantManager(var M: TVariantManager);
begin
  M := Base;
end;

procedure Install;
var
  M: TVariantManager;
begin
  GetVariantManager(Base);
  M := Base;
  M.varop := RealOp;
  M.cmpop := RealCmp;
  M.varneg := RealNeg;
  M.vartoreal := RealOf;
  SetVariantManager(M);
end;

initialization
  Install;
end.
