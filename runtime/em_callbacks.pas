{ The routines the integrators call: the derivatives and the residuals of the equations, and
  the rows of the output times inside an accepted step, from its continuous extension. }
{$OPTIMIZATION ON}
unit em_callbacks;
{$mode delphi}
interface

uses SysUtils, Math,
     em_glob, qx_pdf,
     em_simstate, em_simerr, em_eval, em_transit, em_rows;

procedure OdeRhs(n: PInt32; t, yy, dy: PDouble; status: PInt32); cdecl;
procedure DaeRes(n, m: PInt32; t, yy, yp, delta: PDouble; status: PInt32); cdecl;
function OutTime(K: integer): double;
function DenseStatus(T: double): Int32;
procedure TellDenseFrom;
procedure DenseRowsUpTo(Limit: double; Inclusive: boolean; TEnd: double; YEnd: PDouble);
procedure LocateInStep(TEnd: double; YEnd: PDouble);

implementation

procedure OdeRhs(n: PInt32; t, yy, dy: PDouble; status: PInt32); cdecl;
begin
  ModelFPUOn;
  try
    Assign(t^, yy);
    Derivatives(dy);
  except
    on E: Exception do NoteTrialError(E, dy, n^);
  end;
  ModelFPUOff;
end;

procedure DaeRes(n, m: PInt32; t, yy, yp, delta: PDouble; status: PInt32); cdecl;
var
  K: integer;
begin
  ModelFPUOn;
  try
    Assign(t^, yy);
    Derivatives(delta);
    for K := 0 to NX - 1 do
      delta[K] := delta[K] - yp[K];
    Residuals(@delta[NX]);
  except
    on E: Exception do NoteTrialError(E, delta, NX + NZ);
  end;
  ModelFPUOff;
end;

{ The output time numbered K: K output steps, the last one cut to the end time. }
function OutTime(K: integer): double;
var
  X: double;
begin
  Result := K * OutputStep;
  { The decimal the settings name, when it has few enough digits for a double. }
  if OutDecimals <= 15 then
  begin
    X := Result * OutScale;
    if Abs(X) < 4e15 then Result := Round(X) / OutScale;
  end;
  if Result > EndTime - OutEps then Result := EndTime;
end;

{ DenseY := the integrated values at T, inside the integrator's last accepted step; the
  integrator's status (0 done). }
function DenseStatus(T: double): Int32;
var
  Mask: TFPUExceptionMask;
begin
  { The library computes with every floating-point exception masked, as in the integrator. }
  Mask := LibraryFPUEnter;
  Result := 0;
  if NZ = 0 then
    AutoOdeDense(@T, @DenseY[0], @Result)
  else
    AutoDaeDense(@T, @DenseY[0], @Result);
  LibraryFPULeave(Mask);
end;

procedure DenseAt(T: double);
var
  Status: Int32;
begin
  Status := DenseStatus(T);
  if Status <> 0 then
    raise Exception.Create('the integrator gives no values at t=' + FloatText(T) +
                           ' (status ' + IntToStr(Status) + ')');
end;

{ Tells the integrator from which point on the output routine asks for values inside its steps:
  from the next output time on when only the rows ask (the extension of a step that ends before
  it is never read, so it is not formed), from every step when a transition is watched (its
  conditions are followed inside the steps) or the rows are all written. }
procedure TellDenseFrom;
var
  F: double;
begin
  if @AutoOdeDenseFrom = nil then exit;
  if AnyWatched or OutputsDone then F := NaN else F := OutTime(OutIndex);
  AutoOdeDenseFrom(@F);
end;

{ Writes the rows of the output times up to Limit (Limit itself too when Inclusive) inside the
  accepted step that ends at (TEnd, YEnd), from the continuous extension. }
procedure DenseRowsUpTo(Limit: double; Inclusive: boolean; TEnd: double; YEnd: PDouble);
var
  TO_: double;
begin
  while not OutputsDone do
  begin
    TO_ := OutTime(OutIndex);
    if (TO_ > Limit) or (not Inclusive and (TO_ >= Limit)) then break;
    if TO_ = TEnd then
      AssignRow(TO_, YEnd)
    else
    begin
      DenseAt(TO_);
      AssignRow(TO_, @DenseY[0]);
    end;
    WriteRow(TO_);
    GridRowAt := TO_;
    Inc(OutIndex);
    if TO_ >= EndTime then OutputsDone := true;
  end;
end;

{ Narrows [WatchPrevT, TEnd], at whose end a watched transition holds, on the continuous
  extension of the step, to EventTol: WatchT and WatchY become the first point found where it
  holds. }
procedure LocateInStep(TEnd: double; YEnd: PDouble);
var
  A, B, Mid: double;
  K: integer;
begin
  for K := 0 to NX + NZ - 1 do WatchY[K] := YEnd[K];
  A := WatchPrevT;
  B := TEnd;
  while B - A > EventTol do
  begin
    Mid := A + (B - A) / 2;
    if (Mid <= A) or (Mid >= B) then break;
    DenseAt(Mid);
    Assign(Mid, @DenseY[0]);
    if WatchedHolds(Mid) then
    begin
      B := Mid;
      for K := 0 to NX + NZ - 1 do WatchY[K] := DenseY[K];
    end
    else
      A := Mid;
  end;
  WatchT := B;
end;

end.
