{ The short roads of em_varop against the general variant manager: every operator on every pair
  of a table of values gives the same type, the same bits (a NaN included) or the same
  exception. Prints "varop: all checks passed", else each difference, and exits with 1. }
program varop;
{$mode delphi}
uses SysUtils, Math, Variants, em_varop;

var
  General, Fast: TVariantManager;
  Cases: array of variant;
  Failures: integer = 0;

{ The outcome of one operation: the exception's class, else the value's type and bits. }
function Outcome(const V: variant; const E: ansistring): ansistring;
var
  D: TVarData;
begin
  if E <> '' then exit('raises ' + E);
  D := TVarData(V);
  if (D.vType = varString) or (D.vType = varOleStr) or (D.vType = varUString) then
    Result := IntToStr(D.vType) + ':' + VarToStr(V)
  else
    Result := IntToStr(D.vType) + ':' + IntToHex(D.vInt64, 16);
end;

procedure Check(const What, A, B: ansistring);
begin
  if A = B then exit;
  Inc(Failures);
  WriteLn(What, ': general ', A, ', short road ', B);
end;

function CaseText(K: integer): ansistring;
begin
  Result := '#' + IntToStr(K) + ' (type ' + IntToStr(TVarData(Cases[K]).vType) + ')';
end;

procedure Binary(K, J: integer; Op: TVarOp);
var
  L1, L2: variant;
  E1, E2: ansistring;
  C1, C2: boolean;
begin
  if Op in [opCmpEq..opCmpGe] then
  begin
    E1 := ''; E2 := ''; C1 := false; C2 := false;
    ClearExceptions(false);
    try C1 := General.cmpop(Cases[K], Cases[J], Op); except on E: Exception do E1 := E.ClassName; end;
    ClearExceptions(false);
    try C2 := Fast.cmpop(Cases[K], Cases[J], Op); except on E: Exception do E2 := E.ClassName; end;
    Check('compare ' + IntToStr(Ord(Op)) + ' of ' + CaseText(K) + ' and ' + CaseText(J),
          E1 + BoolToStr(C1, true), E2 + BoolToStr(C2, true));
    exit;
  end;
  L1 := Cases[K]; L2 := Cases[K];
  E1 := ''; E2 := '';
  ClearExceptions(false);
  try General.varop(L1, Cases[J], Op); except on E: Exception do E1 := E.ClassName; end;
  ClearExceptions(false);
  try Fast.varop(L2, Cases[J], Op); except on E: Exception do E2 := E.ClassName; end;
  Check('operator ' + IntToStr(Ord(Op)) + ' on ' + CaseText(K) + ' and ' + CaseText(J),
        Outcome(L1, E1), Outcome(L2, E2));
end;

procedure Unary(K: integer);
var
  L1, L2: variant;
  E1, E2: ansistring;
  X1, X2: extended;
begin
  L1 := Cases[K]; L2 := Cases[K];
  E1 := ''; E2 := '';
  ClearExceptions(false);
  try General.varneg(L1); except on E: Exception do E1 := E.ClassName; end;
  ClearExceptions(false);
  try Fast.varneg(L2); except on E: Exception do E2 := E.ClassName; end;
  Check('negation of ' + CaseText(K), Outcome(L1, E1), Outcome(L2, E2));
  E1 := ''; E2 := ''; X1 := 0; X2 := 0;
  ClearExceptions(false);
  try X1 := General.vartoreal(Cases[K]); except on E: Exception do E1 := E.ClassName; end;
  ClearExceptions(false);
  try X2 := Fast.vartoreal(Cases[K]); except on E: Exception do E2 := E.ClassName; end;
  Check('real of ' + CaseText(K), E1 + FloatToStr(X1), E2 + FloatToStr(X2));
end;

procedure Add(const V: variant);
begin
  SetLength(Cases, Length(Cases) + 1);
  Cases[High(Cases)] := V;
end;

var
  K, J: integer;
  Op: TVarOp;
  S: smallint;
  B: byte;
  I64: int64;
begin
  { The model's arithmetic: invalid operations, division by zero and overflow raise. }
  SetExceptionMask([exDenormalized, exUnderflow, exPrecision]);
  GetGeneralVariantManager(General);
  GetVariantManager(Fast);
  Add(1.5); Add(-2.25); Add(0.0); Add(-0.0); Add(1e308); Add(3.0);
  Add(NaN); Add(Infinity); Add(-Infinity);
  Add(3); Add(0);
  S := -7; Add(S);
  B := 200; Add(B);
  I64 := 10000000000; Add(I64);
  { No empty or null value: a variable starts at the zero of its type. }
  Add(true); Add('2.5');
  for K := 0 to High(Cases) do
  begin
    Unary(K);
    for J := 0 to High(Cases) do
      for Op := opAdd to opPower do
        if not (Op in [opAnd, opOr, opXor, opShiftLeft, opShiftRight, opCompare, opNegate, opNot]) then
          Binary(K, J, Op);
  end;
  ClearExceptions(false);
  if Failures = 0 then
    WriteLn('varop: all checks passed')
  else
    Halt(1);
end.
