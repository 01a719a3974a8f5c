{ One evaluation of the model: the integrated values into their variables, the links and the
  formulas that read values arriving over links in their order, and the right parts of the
  differential and algebraic equations; the failures of evaluations inside the numerical
  library's callbacks are noted here. }
{$OPTIMIZATION ON}
unit em_eval;
{$mode delphi}
interface

uses SysUtils, Variants, Math,
     em_glob, em_basic, em_value, em_var, em_behav, qx_pdf,
     em_simstate, em_simerr;

procedure Assign(T: double; Z: PDouble);
procedure AssignRow(T: double; Z: PDouble);
procedure Derivatives(DY: PDouble);
procedure Residuals(G: PDouble);
procedure ReadState;
procedure DescribeError(E: Exception; out Element, Msg: ansistring);
function EvaluateAside(T: double; DY, G: PDouble; const Mask: TFPUExceptionMask;
  out Element, Msg: ansistring): boolean;
procedure NoteCallbackError(E: Exception);
procedure NoteTrialError(E: Exception; R: PDouble; Count: integer);

implementation

{ One pass over the links and the link-fed formulas in their order. }
procedure PropagationPass;
var
  K: integer;
  H: PHotLink;
  S, D: PDouble;
begin
  H := PropHot;
  for K := 0 to High(Prop) do
  begin
    S := H^.SrcP;
    D := H^.DstP;
    Inc(H);
    if S <> nil then
      { A real to a real (the common link) cannot fail: it is copied without naming itself
        (an empty real as its mark). }
      PQWord(D)^ := PQWord(S)^
    else if Prop[K].Kind = pkLink then
    begin
      CurWhat := 'link to';
      CurVar := Prop[K].Link.Dst;
      Prop[K].Link.Transfer;
    end
    else
    begin
      CurWhat := 'formula of';
      CurObj := Prop[K].Owner;
      CurVar := Prop[K].F.Variable;
      Prop[K].F.Proc();
    end;
  end;
end;

{ The largest relative change of a real value written by the links and link-fed formulas since
  Before was taken (Before holds them in Prop's order); Worst is the variable it happened to. }
function PropagationChange(const Before: array of variant; out Worst: emPhaseVar): double;
var
  K: integer;
  V: emPhaseVar;
  X: variant;
  A, B, D: double;
begin
  Result := 0;
  Worst := nil;
  for K := 0 to High(Prop) do
  begin
    if Prop[K].Kind = pkLink then V := Prop[K].Link.Dst else V := Prop[K].F.Variable;
    if V = nil then continue;
    X := V.V.V;
    if not VarIsFloat(X) or not VarIsFloat(Before[K]) then continue;
    A := double(X);
    B := double(Before[K]);
    D := Abs(A - B) / (1 + Abs(A));
    if (D > Result) or IsNan(D) then
    begin
      Result := D;
      Worst := V;
    end;
  end;
end;

procedure Propagate;
var
  K, Pass: integer;
  CF: emCFunction;
  Before: array of variant;
  Change: double;
  Worst: emPhaseVar;
begin
  ModelAtWatch := false;
  CurVar := nil;
  CurWhat := 'formulas of';
  for K := 0 to High(SBSArr) do
  begin
    CF := SBSArr[K];
    CurObj := CF;
    CF._SBS();
  end;
  if not CyclicProp then
    PropagationPass
  else
  begin
    { A loop through links has no order: pass over it until its values settle. }
    SetLength(Before, Length(Prop));
    Pass := 0;
    repeat
      for K := 0 to High(Prop) do
        if Prop[K].Kind = pkLink then Before[K] := Prop[K].Link.Dst.V.V
        else if Prop[K].F.Variable <> nil then Before[K] := Prop[K].F.Variable.V.V;
      PropagationPass;
      Inc(Pass);
      Change := PropagationChange(Before, Worst);
      if (Pass >= MaxLoopPasses) and not (Change <= 1e-14) then
        Fail('loop through links at ' + Worst.Path, 'the values do not settle in ' +
             IntToStr(MaxLoopPasses) + ' passes', ModelTime);
    until (Pass > 1) and (Change <= 1e-14);
  end;
  ClearCurrent;
end;

{ The components of S's variable from Z. }
procedure PutSlotSlow(const S: TSlot; Z: PDouble);
var
  I, J: integer;
  V: emValue;
begin
  V := S.Variable.V;
  if not S.IsArray then
  begin
    if V._Slot <> nil then V._Slot^ := Z[S.Off] else V._V := Z[S.Off];
  end
  else
    for I := 1 to S.Rows do
      for J := 1 to S.Cols do
        V._V[I, J] := Z[S.Off + (I - 1) * S.Cols + J - 1];
end;

{ A real's slot is written in place, without the variant's manager (and without the exception
  frame that variant temporaries would give this procedure). }
procedure PutSlot(const S: TSlot; Z: PDouble); inline;
begin
  if S.P <> nil then
    S.P^ := Z[S.Off]
  else
    PutSlotSlow(S, Z);
end;

{ The components of S's variable into Z; R and C name the element being read in messages. }
procedure GetSlotSlow(const S: TSlot; const X: variant; Z: PDouble);
var
  I, J: integer;
begin
  if not S.IsArray then
  begin
    CurRow := 0;
    Z[S.Off] := double(X);
    exit;
  end;
  if not VarIsArray(X) or (VarArrayHighBound(X, 1) <> S.Rows) or
     ((VarArrayDimCount(X) > 1) and (VarArrayHighBound(X, 2) <> S.Cols)) then
    raise Exception.Create('the value has not the size of the variable (' + IntToStr(S.Rows) +
                           'x' + IntToStr(S.Cols) + ')');
  for I := 1 to S.Rows do
    for J := 1 to S.Cols do
    begin
      CurRow := I;
      CurCol := J;
      if VarArrayDimCount(X) > 1 then
        Z[S.Off + (I - 1) * S.Cols + J - 1] := double(X[I, J])
      else
        Z[S.Off + (I - 1) * S.Cols + J - 1] := double(X[I]);
    end;
  CurRow := 0;
end;

{ A real value of a real variable is taken as it is. }
procedure GetSlot(const S: TSlot; const X: variant; Z: PDouble); inline;
begin
  if not S.IsArray and (TVarData(X).vType = varDouble) then
  begin
    CurRow := 0;
    Z[S.Off] := TVarData(X).vDouble;
  end
  else
    GetSlotSlow(S, X, Z);
end;

{ The values of Z into the variables of Slots (Hot their hot parts). }
procedure PutSlots(const Slots: array of TSlot; Hot: PHotPut; Z: PDouble);
var
  K, Off: integer;
  P: PDouble;
begin
  if Length(Slots) = 0 then exit;
  Off := Slots[0].Off;
  for K := 0 to High(Slots) do
  begin
    P := Hot[K];
    if P <> nil then
    begin
      P^ := Z[Off];
      Inc(Off);
    end
    else
    begin
      PutSlot(Slots[K], Z);
      Inc(Off, Slots[K].Rows * Slots[K].Cols);
    end;
  end;
end;

{ Puts the values of Z (NX differential then NZ algebraic) into their variables at time T,
  without evaluating the model. }
procedure PutIntegrated(T: double; Z: PDouble);
begin
  ModelAtWatch := false;
  ModelTime := T;
  if Z = nil then exit;
  PutSlots(DEArr, DEPut, Z);
  PutSlots(AEArr, AEPut, Z);
end;

procedure Assign(T: double; Z: PDouble);
begin
  PutIntegrated(T, Z);
  Inc(Evaluations);
  Propagate;
end;

{ Puts the values of Z into the model at time T for a row of the results: the whole model is
  evaluated only when the row shows more than the integrated variables. }
procedure AssignRow(T: double; Z: PDouble);
begin
  if RowsNeedModel then Assign(T, Z) else PutIntegrated(T, Z);
end;

{ The right part of S into Z (from S's first component on) when it returns a variant or its
  variable is an array. }
procedure RightPartSlow(const S: TSlot; Z: PDouble);
begin
  if not Assigned(S.RealRP) then
    GetSlot(S, S.RP(), Z)
  else
    GetSlot(S, variant(S.RealRP()), Z);
end;

{ The right parts of the equations of Eqs (Hot their hot parts), into R. A right part that
  returns a double for a variable that is not an array is called from the hot part alone; the
  equation a failure is put on is named from CurSlotK once it has failed. }
procedure RightParts(const Eqs: array of TSlot; Hot: PHotCall; R: PDouble;
                     const What: ansistring);
var
  K, Off: integer;
  H: PHotCall;
  A: Pointer;
  M: TRealFunc;
begin
  CurWhat := What;
  CurRow := 0;
  if Length(Eqs) > 0 then
  begin
    Off := 0;
    H := Hot;
    try
      for K := 0 to High(Eqs) do
      begin
        CurSlotK := K;
        A := H^.Arg;
        if PtrUInt(A) and 1 <> 0 then
          R[Off] := TRefFunc(H^.Fn)(PRealRefs(PByte(A) - 1))
        else if H^.Fn <> nil then
        begin
          TMethod(M).Code := H^.Fn;
          TMethod(M).Data := A;
          R[Off] := M();
        end
        else
        begin
          RightPartSlow(Eqs[K], R - Eqs[0].Off);
          Inc(Off, Eqs[K].Rows * Eqs[K].Cols - 1);
        end;
        Inc(Off);
        Inc(H);
      end;
    except
      CurVar := Eqs[CurSlotK].Variable;
      CurEq := Eqs[CurSlotK].Eq;
      raise;
    end;
  end;
  ClearCurrent;
end;

procedure Derivatives(DY: PDouble);
begin
  RightParts(DEArr, DECall, DY, 'differential equation of');
end;

procedure Residuals(G: PDouble);
begin
  RightParts(AEArr, AECall, G, 'algebraic equation of');
end;

procedure ReadState;
var
  K: integer;
begin
  CurWhat := 'value of';
  for K := 0 to High(DEArr) do
  begin
    { A real holding a value is read from its slot, as its variant would give it. }
    if (DEPut[K] <> nil) and SlotHoldsReal(DEPut[K]) then
    begin
      Y[DEArr[K].Off] := DEPut[K]^;
      continue;
    end;
    CurVar := DEArr[K].Eq.Variable;
    GetSlot(DEArr[K], CurVar.V.V, @Y[0]);
  end;
  for K := 0 to High(AEArr) do
  begin
    CurVar := AEArr[K].Eq.Variable;
    GetSlot(AEArr[K], CurVar.V.V, @Y[0]);
  end;
  ClearCurrent;
end;

{ The element a failure is put on and its message: a run-time error's own, else the part of the
  evaluation under way. }
procedure DescribeError(E: Exception; out Element, Msg: ansistring);
begin
  Msg := E.Message;
  if E is emRunError then Element := emRunError(E).Element
  else
  begin
    Element := DescribeCurrent;
    Msg := Msg + CurrentWhere;
  end;
end;

{ One evaluation of the model at T with the values in Y, aside from the run (for a message, or a
  trial point of an iteration): the derivatives into DY when DY is not nil, else the residuals
  into G, with the model's floating-point mode. False when the model's arithmetic fails there,
  with the failure's element and message. The labelled part of the evaluation is left and the
  floating-point mode is Mask again afterwards. }
function EvaluateAside(T: double; DY, G: PDouble; const Mask: TFPUExceptionMask;
  out Element, Msg: ansistring): boolean;
begin
  Result := true;
  try
    try
      ModelFPUOn;
      Assign(T, @Y[0]);
      if DY <> nil then Derivatives(DY) else Residuals(G);
    except
      on E: Exception do
      begin
        DescribeError(E, Element, Msg);
        Result := false;
      end;
    end;
  finally
    ClearCurrent;
    ClearExceptions(false);
    SetExceptionMask(Mask);
  end;
end;

procedure NoteCallbackError(E: Exception);
begin
  if CallbackFailed then exit;
  CallbackFailed := true;
  DescribeError(E, CallbackElement, CallbackError);
end;

{ An evaluation of a trial step failed: noted, and the step's values become not-a-number. }
procedure NoteTrialError(E: Exception; R: PDouble; Count: integer);
var
  K: integer;
begin
  for K := 0 to Count - 1 do R[K] := NaN;
  CallTrialFailed := true;
  CallTrialAt := ModelTime;
  DescribeError(E, CallTrialElement, CallTrialError);
  if TrialFailed then exit;
  TrialFailed := true;
  TrialElement := CallTrialElement;
  TrialError := CallTrialError;
end;

end.
