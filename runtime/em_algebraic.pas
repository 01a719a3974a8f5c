{ The algebraic equations: a damped Newton iteration for their unknowns at a point of time, and
  the warnings and messages that name them. }
{$OPTIMIZATION ON}
unit em_algebraic;
{$mode delphi}
interface

uses SysUtils, Math,
     em_glob, qx_pdf,
     em_simstate, em_simerr, em_structure, em_eval;

type
  { How an iteration for the algebraic equations ended: solved (the largest residual within
    AbsTol), singular at the start values (the equations do not determine an unknown there),
    stopped short of a solution, or failed at the start values (the model's arithmetic fails
    there or a residual is no number). }
  TAlgebraicEnd = (aeSolved, aeSingular, aeStalled, aeStartFailed);

function UnknownsText(const Z0: array of double): ansistring;
function IterateAlgebraic(T: double; out Nrm: double; out Column: integer;
  out Cause: ansistring): TAlgebraicEnd;
procedure SolveAlgebraic;
procedure WarnIdleUnknowns;

implementation

{ The unknowns of the algebraic equations and the values Z0 they had, for messages: "d.z = 2,
  d.w = -3", the first four and how many more. }
function UnknownsText(const Z0: array of double): ansistring;
var
  I: integer;
begin
  Result := '';
  for I := 0 to Min(NZ, 4) - 1 do
  begin
    if I > 0 then Result := Result + ', ';
    Result := Result + ComponentText(NX + I) + ' = ' + FloatText(Z0[I]);
  end;
  if NZ > 4 then Result := Result + ' and ' + IntToStr(NZ - 4) + ' more';
end;

{ Newton's method with a difference Jacobian on the algebraic unknowns at time T, from the
  unknowns in Y, the differential values held, with a line search: a Newton step is halved until
  it reduces the residuals' sum of squares enough, a trial point whose residuals are no number
  (or where the model's arithmetic fails) counting as no reduction. A full step from a start on
  the flat side of an exponential lands far up its steep side; from the steep side each step
  gains about one exponent's scale, so the iterations are many. Y ends at the best point found;
  Nrm is its largest residual. Singular: Column is the unknown (from 0) whose pivot vanished.
  StartFailed: Cause tells the failure at the start values (with the equation, as written).
  The model's arithmetic runs with its floating-point exceptions on, the iteration's own with
  them masked (residuals of 1e200 square to no number, not to an exception); the mode before
  is restored. }
function IterateAlgebraic(T: double; out Nrm: double; out Column: integer;
  out Cause: ansistring): TAlgebraicEnd;
const
  MaxIterations = 500;
  MaxHalvings = 60;
var
  G, G2, J, Z, D: array of double;
  It, K, R, C, P, Halvings: integer;
  H, Piv, Tmp, Phi, Scale, Lambda: double;
  Accepted, Moved: boolean;
  Mask: TFPUExceptionMask;

  { The sum of squares of V's residuals divided by Scale (the largest residual where the step
    starts), so that residuals far beyond 1e154 still compare. }
  function SumOfSquares(const V: array of double): double;
  var
    I: integer;
  begin
    Result := 0;
    for I := 0 to NZ - 1 do Result := Result + Sqr(V[I] / Scale);
  end;

  { The residuals at Y into V; false when the model's arithmetic failed there or a residual is
    no finite number. Start: the failure is told in Cause. }
  function TrialResiduals(var V: array of double; Start: boolean): boolean;
  var
    I: integer;
    Element, Msg: ansistring;
  begin
    Result := EvaluateAside(T, nil, @V[0], AllFPU, Element, Msg);
    if not Result then
    begin
      if Start then Cause := Element + ': ' + Msg;
      exit;
    end;
    for I := 0 to NZ - 1 do
      if IsNan(V[I]) or IsInfinite(V[I]) then
      begin
        if Start then
          Cause := 'algebraic equation of ' + ComponentText(NX + I) + ': its residual is ' +
                   FloatText(V[I]);
        exit(false);
      end;
  end;

  function LargestResidual(const V: array of double): double;
  var
    I: integer;
  begin
    Result := 0;
    for I := 0 to NZ - 1 do Result := Max(Result, Abs(V[I]));
  end;

begin
  Column := 0;
  Cause := '';
  Nrm := Infinity;
  SetLength(G, NZ);
  SetLength(G2, NZ);
  SetLength(J, NZ * NZ);
  SetLength(Z, NZ);
  SetLength(D, NZ);
  Mask := GetExceptionMask;
  SetExceptionMask(AllFPU);
  try
    if not TrialResiduals(G, true) then exit(aeStartFailed);
    Moved := true;
    for It := 1 to MaxIterations do
    begin
      Nrm := LargestResidual(G);
      if Nrm <= AbsTol then exit(aeSolved);
      if not Moved then break;
      for K := 0 to NZ - 1 do Z[K] := Y[NX + K];
      for C := 0 to NZ - 1 do
      begin
        H := Sqrt(2.2e-16) * Max(1.0, Abs(Z[C]));
        Y[NX + C] := Z[C] + H;
        { A difference point where the residuals are no number: the other side. }
        if not TrialResiduals(G2, false) then
        begin
          H := -H;
          Y[NX + C] := Z[C] + H;
          if not TrialResiduals(G2, false) then
          begin
            Y[NX + C] := Z[C];
            Moved := false;
            break;
          end;
        end;
        Y[NX + C] := Z[C];
        for R := 0 to NZ - 1 do
        begin
          J[R * NZ + C] := (G2[R] - G[R]) / H;
          if IsNan(J[R * NZ + C]) or IsInfinite(J[R * NZ + C]) then Moved := false;
        end;
        if not Moved then break;
      end;
      if not Moved then break;
      { Solve J d = -G by elimination with partial pivoting. }
      for K := 0 to NZ - 1 do D[K] := -G[K];
      for C := 0 to NZ - 1 do
      begin
        P := C;
        for R := C + 1 to NZ - 1 do
          if Abs(J[R * NZ + C]) > Abs(J[P * NZ + C]) then P := R;
        { Singular at the start values: the equations do not determine the unknowns. Later, at
          a point the iteration reached, it is a point where the residuals are least but not
          zero: the iteration does not converge. }
        if Abs(J[P * NZ + C]) = 0 then
        begin
          if It = 1 then
          begin
            Column := C;
            exit(aeSingular);
          end;
          Moved := false;
          break;
        end;
        if P <> C then
        begin
          for K := 0 to NZ - 1 do
          begin
            Tmp := J[C * NZ + K]; J[C * NZ + K] := J[P * NZ + K]; J[P * NZ + K] := Tmp;
          end;
          Tmp := D[C]; D[C] := D[P]; D[P] := Tmp;
        end;
        for R := C + 1 to NZ - 1 do
        begin
          Piv := J[R * NZ + C] / J[C * NZ + C];
          for K := C to NZ - 1 do
            J[R * NZ + K] := J[R * NZ + K] - Piv * J[C * NZ + K];
          D[R] := D[R] - Piv * D[C];
        end;
      end;
      if not Moved then break;
      for R := NZ - 1 downto 0 do
      begin
        Tmp := D[R];
        for K := R + 1 to NZ - 1 do Tmp := Tmp - J[R * NZ + K] * D[K];
        D[R] := Tmp / J[R * NZ + R];
        if IsNan(D[R]) or IsInfinite(D[R]) then Moved := false;
      end;
      if not Moved then break;
      { The step, halved until the sum of squares falls by a share of what the linear model
        promises (Armijo's test; the Newton step promises all of it). }
      Scale := Nrm;
      Phi := SumOfSquares(G);
      Lambda := 1.0;
      Accepted := false;
      for Halvings := 0 to MaxHalvings do
      begin
        Moved := false;
        for K := 0 to NZ - 1 do
        begin
          Y[NX + K] := Z[K] + Lambda * D[K];
          if Y[NX + K] <> Z[K] then Moved := true;
        end;
        if not Moved then break;
        if TrialResiduals(G2, false) and (SumOfSquares(G2) <= (1.0 - 2e-4 * Lambda) * Phi) then
        begin
          Accepted := true;
          break;
        end;
        Lambda := Lambda / 2;
      end;
      if not Accepted then
      begin
        for K := 0 to NZ - 1 do Y[NX + K] := Z[K];
        Moved := false;
        continue;
      end;
      for K := 0 to NZ - 1 do G[K] := G2[K];
    end;
    { Where the iteration stopped; the model's values are put in there. }
    if TrialResiduals(G, false) then Nrm := LargestResidual(G) else Nrm := NaN;
    Result := aeStalled;
  finally
    ClearExceptions(false);
    SetExceptionMask(Mask);
  end;
end;

{ Solves the algebraic equations at ModelTime from the unknowns' values in Y (their start
  values: the first guess of the iteration, whose root it leads to). Fails, naming the start
  values, when the iteration does not end within Sqrt(AbsTol) of a solution. }
procedure SolveAlgebraic;
var
  Z0: array of double;
  Nrm: double;
  Column: integer;
  Cause, What: ansistring;
begin
  if NZ = 0 then exit;
  Z0 := Copy(Y, NX, NZ);
  What := 'the iteration for the algebraic equations did not converge from the start values ';
  case IterateAlgebraic(ModelTime, Nrm, Column, Cause) of
    aeSolved: ;
    aeSingular:
      Fail('algebraic equation of ' + ComponentText(NX + Column), 'singular algebraic equations',
           ModelTime);
    aeStartFailed:
      Fail('algebraic equation of ' + ComponentText(NX), What + UnknownsText(Z0) +
           ': there ' + Cause, ModelTime);
    aeStalled:
      if not (Nrm <= Sqrt(AbsTol)) then
        Fail('algebraic equation of ' + ComponentText(NX), What + UnknownsText(Z0) +
             ' (residual ' + FloatText(Nrm) + ')', ModelTime);
  end;
end;

{ Warns of each unknown of the algebraic equations that the residuals do not change with at
  the values in Y (an unknown of find that its equations do not read, or read only as 0.0*u):
  the iteration leaves it at its start value. }
procedure WarnIdleUnknowns;
var
  G, G2: array of double;
  C, R, Step: integer;
  Z, H: double;
  Changed: boolean;
  Mask: TFPUExceptionMask;
begin
  if NZ = 0 then exit;
  SetLength(G, NZ);
  SetLength(G2, NZ);
  Mask := GetExceptionMask;
  ModelFPUOn;
  try
    Assign(ModelTime, @Y[0]);
    Residuals(@G[0]);
    for C := 0 to NZ - 1 do
    begin
      Z := Y[NX + C];
      Changed := false;
      { A small change and a large one, so that an equation flat at the point (u*u*u at 0) is
        not taken for one without u; a change where the model's arithmetic fails counts. }
      for Step := 0 to 1 do
      begin
        if Step = 0 then H := 1e-6 * Max(1.0, Abs(Z)) else H := 0.1 * Max(1.0, Abs(Z));
        Y[NX + C] := Z + H;
        try
          Assign(ModelTime, @Y[0]);
          Residuals(@G2[0]);
          for R := 0 to NZ - 1 do
            if G2[R] <> G[R] then Changed := true;
        except
          on E: Exception do
          begin
            ModelFPUOn;
            Changed := true;
          end;
        end;
        if Changed then break;
      end;
      Y[NX + C] := Z;
      if not Changed then
        WriteLn(StdErr, 'model: warning: ', ComponentText(NX + C), ' is an unknown of find that ',
                'its algebraic equations do not change with at t=', FloatText(ModelTime),
                ': it keeps its start value ', FloatText(Z));
    end;
    Assign(ModelTime, @Y[0]);
  finally
    ClearCurrent;
    ClearExceptions(false);
    SetExceptionMask(Mask);
  end;
end;

end.
