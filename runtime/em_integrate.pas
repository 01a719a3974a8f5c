{ The integration: the integrators of the numerical library, their work space, one
  integration call up to an output time or an event, and the messages that say why an
  integration failed. }
{$OPTIMIZATION ON}
unit em_integrate;
{$mode delphi}
interface

uses SysUtils, Math,
     em_glob, em_value, em_behav, qx_pdf,
     em_simstate, em_simerr, em_structure, em_eval, em_algebraic, em_transit, em_rows, em_callbacks,
     em_events;

procedure LoadMathLib;
procedure EnsureWorkspace(Stiff: boolean = false);
function Advance(var T: double; TOut: double): boolean;

implementation

{ ---------------------------------------------------------------- the numerical library }

procedure LoadMathLib;
begin
  if @AutoOde <> nil then exit;
  if not LoadMathLibrary then
    Fail('', 'Numerical library _mathqxs.so not loaded (beside the model or on the library path): ' +
         MathLibError, ModelTime);
  AutoOde := TAutoOde(GetProcedureAddress(MathLib, 'ODE_SLV_mp_auto_ode'));
  AutoDae := TAutoDae(GetProcedureAddress(MathLib, 'DAE_SLV_mp_auto_dae'));
  AutoOdeDense := TAutoOdeDense(GetProcedureAddress(MathLib, 'ODE_SLV_mp_auto_ode_dense'));
  AutoDaeDense := TAutoOdeDense(GetProcedureAddress(MathLib, 'DAE_SLV_mp_auto_dae_dense'));
  AutoOdeDenseFrom := TAutoOdeDenseFrom(GetProcedureAddress(MathLib,
                                                            'ODE_SLV_mp_auto_ode_dense_from'));
  if (@AutoOde = nil) or (@AutoDae = nil) then
    Fail('', 'The numerical library lacks auto_ode or auto_dae', ModelTime);
end;

{ The integrated variables, for messages: the first three and how many more. }
function IntegratedNames: ansistring;
var
  K: integer;
begin
  Result := '';
  for K := 0 to Min(NX + NZ, 3) - 1 do
  begin
    if K > 0 then Result := Result + ', ';
    Result := Result + ComponentText(K);
  end;
  if NX + NZ > 3 then
    Result := Result + ' and ' + IntToStr(NX + NZ - 3) + ' more';
end;

function StatusText(Status: integer): ansistring;
begin
  case Status of
    -2: Result := 'more accuracy asked for than possible';
    -3: Result := 'too many steps';
    -4: Result := 'the step size became too small';
    -5: Result := 'repeated convergence failures';
    -6: Result := 'an error weight became zero';
    -7: Result := 'illegal input';
    -8: Result := 'no consistent values of the algebraic unknowns';
  else
    Result := 'the equations stopped the integration';
  end;
end;

{ The formula of an active continuous behaviour whose value is the largest there, when it is
  of the size of Rate or more (the formula that divides by a value going to zero):
  ', d.z is -1.8e13 (in "z = 1.0/(x - a)", behaviour C of class D)'; '' for none. }
function LargestFormulaText(Rate: double): ansistring;
var
  K, I, C: integer;
  CF, BestCF: emCFunction;
  Path, Text: ansistring;
  X, Best: double;
  BestI, BestC: integer;
begin
  Result := '';
  Best := 0;
  BestCF := nil;
  BestI := -1;
  BestC := -1;
  for K := 0 to High(CFArr) do
  begin
    CF := CFArr[K];
    for I := 0 to 9999 do
    begin
      Text := CF.FormulaToStr(I);
      if Text = '' then break;
      Path := FormulaVariable(CF, I);
      for C := 0 to High(ColArr) do
        if (ColP[C] <> nil) and SlotHoldsReal(ColP[C]) and (ColArr[C].Path = Path) then
        begin
          X := Abs(ColP[C]^);
          if (X > Best) or IsNan(X) then
          begin
            Best := X;
            BestCF := CF;
            BestI := I;
            BestC := C;
          end;
          break;
        end;
    end;
  end;
  if (BestCF = nil) or not ((Best >= 1e-3 * Rate) or IsNan(Best)) then exit;
  Result := ', ' + ColArr[BestC].Path + ' is ' + FloatText(ColP[BestC]^) +
            WrittenIn(BestCF, BestCF.FormulaToStr(BestI));
end;

{ Where the integration stopped: the integrated variable whose right part is the largest for
  its size there (as a right part that divides by a value going to zero grows without bound),
  with its equation: '; there d.w changes at -1.8e13 per unit of time ("d( w )/dt = z" in
  behaviour C of class D)'. '' when it cannot be told. }
function FastestText(T: double): ansistring;
var
  DY: array of double;
  K, Worst: integer;
  Rate, Best: double;
  Element, Msg: ansistring;
begin
  Result := '';
  if NX = 0 then exit;
  SetLength(DY, NX);
  if not EvaluateAside(T, @DY[0], nil, GetExceptionMask, Element, Msg) then exit;
  Worst := -1;
  Best := 0;
  for K := 0 to NX - 1 do
  begin
    Rate := Abs(DY[K]) / (1 + Abs(Y[K]));
    if IsNan(Rate) or (Rate > Best) then
    begin
      Best := Rate;
      Worst := K;
      if IsNan(Rate) then break;
    end;
  end;
  if (Worst < 0) or not (Best > 1e6) and not IsNan(Best) then exit;
  Result := '; there ' + ComponentText(Worst) + ' changes at ' + FloatText(DY[Worst]) +
            ' per unit of time';
  for K := 0 to High(DEArr) do
    if (Worst >= DEArr[K].Off) and (Worst < DEArr[K].Off + DEArr[K].Rows * DEArr[K].Cols) then
    begin
      CurEq := DEArr[K].Eq;
      Result := Result + EquationWhere;
      CurEq := nil;
    end;
  Result := Result + LargestFormulaText(Abs(DY[Worst]));
end;

{ Why an integration with algebraic equations stopped at T, when they have no solution just
  past it (a root that two branches of the equations close on, x*x = 1 - TIME at 1): '; the
  algebraic equations lost their solution there: at t=1.00000001 the iteration for them from
  a.x = 1e-8 finds none (residual 1e-8)'; '' when they still have one. Y is kept. }
function LostSolutionText(T: double): ansistring;
const
  Ahead: array[0..1] of double = (1e-8, 1e-6);
var
  Saved: array of double;
  K, Column: integer;
  S, Nrm: double;
  Cause: ansistring;
begin
  Result := '';
  if NZ = 0 then exit;
  Saved := Copy(Y, 0, Length(Y));
  try
    for K := 0 to High(Ahead) do
    begin
      S := T + Ahead[K] * Max(1.0, Abs(T));
      Y := Copy(Saved, 0, Length(Saved));
      if IterateAlgebraic(S, Nrm, Column, Cause) <> aeSolved then
      begin
        Result := '; the algebraic equations lost their solution there: at t=' + FloatText(S) +
                  ' the iteration for them from ' + UnknownsText(Copy(Saved, NX, NZ)) +
                  ' finds none';
        if Cause <> '' then
          Result := Result + ' (' + Cause + ')'
        else if not IsNan(Nrm) then
          Result := Result + ' (residual ' + FloatText(Nrm) + ')';
        break;
      end;
    end;
  finally
    Y := Saved;
    ModelTime := T;
  end;
end;

const
  { Above this RelTol or AbsTol a run with algebraic equations takes no step longer than
    OutputStep. }
  CoarseRelTol = 1e-3;
  CoarseAbsTol = 1e-4;
  { After an event the algebraic road integrates with RelTol and AbsTol times this share (RelTol
    no finer than FinestRelTol): each event starts its backward differentiation method afresh at
    its lowest order and with a first step that spends the whole tolerance, so that at the
    tolerances themselves a run with many events drifts far more than the formula road. }
  RestartTolShare = 0.01;
  FinestRelTol = 1e-14;
  { The status of auto_ode when the equations turned stiff and its work is too short for the
    stiff method: it stops where that method would start, to be called again with more. }
  StiffWorkShort = -9;
  { The real work of auto_ode's explicit method. }
  ExplicitRealWork = 22;
  { The state of auto_ode that starts it afresh with the first step in RWork[4]. }
  StartWithStep = 3;

{ The reals the stiff method needs for N equations (its full N x N Jacobian among them), in 64
  bits: the differential equations alone (auto_ode's stiff method), or with algebraic ones
  (auto_dae). }
function StiffRealWork(N: Int64; Algebraic: boolean): Int64;
begin
  if Algebraic then Result := (N + 9) * N + 22 else Result := N * N + 16 * N + 22;
end;

{ A number of bytes in words: "17.2 GB", "310 MB". }
function BytesText(Bytes: Int64): ansistring;
begin
  if Bytes >= 1000000000 then
    Result := FormatFloat('0.0', Bytes / 1e9) + ' GB'
  else
    Result := IntToStr((Bytes + 999999) div 1000000) + ' MB';
end;

{ The largest number of equations whose stiff real work the integrators can index (in 32 bits). }
function LargestStiffModel(Algebraic: boolean): Int64;
begin
  Result := Trunc(Sqrt(High(Int32)));
  while StiffRealWork(Result, Algebraic) > High(Int32) do Dec(Result);
end;

procedure FailStiffTooBig(Need: Int64; const Why: ansistring);
var
  N: Int64;
  What: ansistring;
begin
  N := NX + NZ;
  if NZ > 0 then
    What := 'the algebraic equations are solved by the stiff method'
  else
    What := 'the equations turned stiff';
  Fail('integration of ' + IntegratedNames, What + ', and the stiff method cannot take ' +
       IntToStr(N) + ' equations: its full Jacobian (' + IntToStr(N) + ' x ' + IntToStr(N) +
       ' reals) would need ' + BytesText(Need * SizeOf(double)) + ' of memory, ' + Why,
       ModelTime);
end;

{ The integrators' workspace for the current equations: with algebraic equations, or once
  Stiff (auto_ode asked for its stiff method), the stiff method's full Jacobian among it; else
  the explicit method's few reals. The workspace only grows, keeping what it holds. A model too
  big for the stiff method is told so, with its size and the memory it would need. }
procedure EnsureWorkspace(Stiff: boolean = false);
var
  N, Need: Int64;
begin
  N := NX + NZ;
  if (NZ > 0) or Stiff then
    Need := StiffRealWork(N, NZ > 0)
  else
    Need := ExplicitRealWork;
  if RWorkLength < Need then
  begin
    if Need > High(Int32) then
      FailStiffTooBig(Need, 'more than the ' + IntToStr(High(Int32)) + ' reals it can index (' +
                      'at most ' + IntToStr(LargestStiffModel(NZ > 0)) + ' equations)');
    try
      ReAllocMem(RWork, SizeOf(double) * PtrUInt(Need));
    except
      on EOutOfMemory do
        FailStiffTooBig(Need, 'more than the system gives');
    end;
    RWorkLength := Need;
  end;
  if Length(IWork) < N + 20 then SetLength(IWork, N + 20);
end;

{ Integrates Y from T to TOut (the whole way, or until a watched transition holds when
  Watching). On return T is where it stopped. }
procedure Integrate(var T: double; TOut: double; Watching: boolean);
var
  N, M, LRW, LIW, IOut, Status, Method, Found: Int32;
  RT, AT, T0, TCall: double;
  Holds: boolean;
begin
  T0 := T;
  if NX + NZ = 0 then
  begin
    T := TOut;
    Assign(T, nil);
    if Watching and WatchedHolds(T) then
    begin
      WatchHit := true;
      WatchT := T;
    end;
    exit;
  end;
  if NX = 0 then
  begin
    { Only algebraic equations: solve them where the step ends. }
    T := TOut;
    ModelTime := T;
    SolveAlgebraic;
    Inc(Steps);
    ShowProgress(T);
    if Watching and WatchedHolds(T) then
    begin
      WatchHit := true;
      WatchT := T;
      WatchY := Copy(Y, 0, Length(Y));
    end;
    exit;
  end;
  LoadMathLib;
  N := NX;
  M := NZ;
  EnsureWorkspace;
  LRW := Int32(RWorkLength);
  LIW := Length(IWork);
  if Watching then IOut := 1 else IOut := 0;
  if DenseRows then SetLength(DenseY, NX + NZ);
  RT := RelTol;
  AT := AbsTol;
  Status := 0;
  Method := 0;
  CallbackFailed := false;
  TrialFailed := false;
  CallTrialFailed := false;
  ModelFPUOff;
  { A start after an event goes on with the step the explicit method took before it: its error
    test cuts the step down where the event left values that allow no such step. A relation
    left within its band by an instant of equality is told as usual from the step's first point
    past the band, so a long first step still shows it coming back to zero. }
  if Watching and (NZ = 0) and (SolverState = 1) and (EventStep > 0) then
  begin
    SolverState := StartWithStep;
    RWork[4] := EventStep;
  end;
  if NZ = 0 then
    repeat
      TellDenseFrom;
      AutoOde(OdeRhs, @N, @Y[0], @T, @TOut, @SolverState, @RT, @AT, @LRW, RWork, @LIW,
              @IWork[0], @IOut, Watch, @Status, @Method);
      { The equations turned stiff: the stiff method's workspace is taken now, and the call goes
        on with that method from where it stopped. }
      if (Status <> StiffWorkShort) or CallbackFailed then break;
      ModelTime := T;
      EnsureWorkspace(true);
      LRW := Int32(RWorkLength);
      Status := 0;
    until false
  else
  begin
    if SolverState <> 1 then SolverState := 0;
    { With algebraic equations at coarse tolerances no step is longer than the output step: the
      error test weighs the integrated values only, and there it lets a step grow over a brief
      change of the unknowns of find (a diode's conduction pulse between its ends), which the
      run then misses. The caller goes on from where the call stops. }
    TCall := TOut;
    if Watching and DenseRows and ((RelTol > CoarseRelTol) or (AbsTol > CoarseAbsTol)) and
       (T + OutputStep < TOut) then
      TCall := T + OutputStep;
    if EventsRestarted then
    begin
      RT := Max(RelTol * RestartTolShare, Min(RelTol, FinestRelTol));
      AT := AbsTol * RestartTolShare;
    end;
    AutoDae(DaeRes, @N, @M, @Y[0], @T, @TCall, @SolverState, @RT, @AT, @LRW, RWork, @LIW,
            @IWork[0], @IOut, Watch, @Status);
  end;
  ClearExceptions(false);
  SetExceptionMask(ModelFPU);
  if Watching then
    if (NZ = 0) and (Method = 1) then EventStep := LastStep else EventStep := 0;
  if CallbackFailed then
  begin
    SolverState := 1;
    Fail(CallbackElement, CallbackError, ModelTime);
  end;
  if (Status = -1) and WatchHit then
  begin
    SolverState := 1;
    exit;
  end;
  { A call that runs on over many output times may meet the integrator's step limit per call
    where calls from one output time to the next did not: it goes on from the last accepted
    point (its rows are written), with a fresh start. }
  if DenseRows and (Status = -3) and (T > T0) then
  begin
    { The step that met the limit was not given to the output routine: its rows come from its
      extension now, while the integrator still holds it (the fresh start has none of it). }
    try
      DenseRowsUpTo(T, true, T, @Y[0]);
    except
      on E: Exception do Fail('integration of ' + IntegratedNames, E.Message, T);
    end;
    SolverState := 1;
    EventStep := 0;
    Assign(T, @Y[0]);
    exit;
  end;
  { The integrator gave up after evaluations of trial steps failed: the failure is the
    model's, at the last point of the solution. A call that met the step limit after such a
    failure (the integrator cut the step and went on) is continued above, not failed here. }
  if (Status <> 0) and (Status <> -1) and TrialFailed then
  begin
    SolverState := 1;
    Fail(TrialElement, TrialError, T);
  end;
  if Status <> 0 then
  begin
    SolverState := 1;
    { An evaluation that failed in an earlier trial step of this call (a division by zero the
      step met, then stepped round): the integrator gave up on it. }
    if CallTrialFailed then
      Fail(CallTrialElement, CallTrialError + ' (in a trial step at t=' + FloatText(CallTrialAt) +
           '; the integrator then gave up: ' + StatusText(Status) + ')', T);
    Fail('integration of ' + IntegratedNames, 'the integrator failed: ' + StatusText(Status) +
         ' (status ' + IntToStr(Status) + ')' + FastestText(T) + LostSolutionText(T), T);
  end;
  Assign(T, @Y[0]);
  { The step that ends the call, when the output routine was not given it: its relations are
    followed on its extension too. }
  Found := 0;
  if Watching and CrossOn and (T > WatchPrevT) then
  begin
    Found := FindCrossing(T);
    if Found = 1 then
    begin
      DenseRowsUpTo(WatchT, false, T, @Y[0]);
      WatchHit := true;
      WatchLocated := true;
      SolverState := 1;
      exit;
    end;
    Assign(T, @Y[0]);
  end;
  { With the relations followed, only the transitions that are not can hold here unseen. }
  if Watching and CrossOn and (Found = 0) then Holds := UnfollowedHold(T)
  else Holds := Watching and WatchedHolds(T);
  if Holds then
  begin
    WatchHit := true;
    WatchT := T;
    WatchY := Copy(Y, 0, Length(Y));
    SolverState := 1;
  end;
end;

{ Advances from T towards TOut; True when a watched transition became enabled, T then being
  its time located to EventTol (the transition holds there). }
function Advance(var T: double; TOut: double): boolean;
var
  A, B, Mid, TT: double;
  YA, YB: array of double;
  AtY: boolean;
begin
  AtY := ModelAtY;
  ModelAtY := false;
  WatchHit := false;
  WatchLocated := false;
  { The instant an equality was located at is over. }
  ClearMetOwners;
  SetLength(WatchPrevY, NX + NZ);
  SetLength(WatchY, NX + NZ);
  WatchPrevT := T;
  WatchPrevY := Copy(Y, 0, Length(Y));
  LastAcceptedT := T;
  CrossOn := false;
  if AnyWatched and DenseRows and (NX > 0) then
  begin
    CollectCrossings;
    { Z nil: the model holds (T, Y) already. }
    if CrossOn then
      if AtY then CrossStartOK := CrossValues(T, nil, @CrossStart[0])
      else CrossStartOK := CrossValues(T, @Y[0], @CrossStart[0]);
  end;
  Integrate(T, TOut, true);
  if not WatchHit then exit(false);
  if WatchLocated then
  begin
    Y := Copy(WatchY, 0, Length(WatchY));
    T := WatchT;
    SolverState := 1;
    if not ModelAtWatch then Assign(T, @Y[0]);
    ModelAtWatch := false;
    exit(true);
  end;
  { Narrow [A, B]: the transition does not hold at A and holds at B. }
  A := WatchPrevT;
  YA := Copy(WatchPrevY, 0, Length(WatchPrevY));
  B := WatchT;
  YB := Copy(WatchY, 0, Length(WatchY));
  while B - A > EventTol do
  begin
    Mid := A + (B - A) / 2;
    if (Mid <= A) or (Mid >= B) then break;
    Y := Copy(YA, 0, Length(YA));
    TT := A;
    SolverState := 1;
    WatchHit := false;
    Integrate(TT, Mid, false);
    if WatchedHolds(Mid) then
    begin
      B := Mid;
      YB := Copy(Y, 0, Length(Y));
    end
    else
    begin
      A := Mid;
      YA := Copy(Y, 0, Length(Y));
    end;
  end;
  Y := Copy(YB, 0, Length(YB));
  T := B;
  SolverState := 1;
  Assign(T, @Y[0]);
  Result := true;
end;

end.
