{ The model's structure as the evaluations walk it: the devices, links and active behaviours,
  the order the links and link-fed formulas run in, and the places of the equations' values
  (slots) in the integrated values, taken again whenever the active behaviours change. }
{$OPTIMIZATION ON}
unit em_structure;
{$mode delphi}
interface

uses SysUtils, Classes, Variants, Math,
     em_glob, em_basic, em_value, em_var, em_behav, em_str, qx_pdf,
     em_simstate, em_simerr;

procedure CollectDevices(D: emDevice);
procedure TakeColumnStorage;
{ Which variable the rows read each column from (see RebuildActive). }
procedure TakeRowSources;
{ The active behaviours and what the evaluations read of them, laid out afresh, and the rows'
  sources with them. }
procedure RebuildActive;
{ RebuildActive without the rows' sources (TakeRowSources, TakeColumnStorage): for a layout
  that is laid out again before any row is written. }
procedure RebuildEvaluation;
procedure UpdateActive(const Fired: array of emTransition);
function ComponentText(K: integer): ansistring;

implementation

procedure CollectDevices(D: emDevice);
var
  K: integer;
  V: emPhaseVar;
begin
  Devices.Add(D);
  for K := 0 to D._LLL.Count - 1 do
    AllLinks.Add(D._LLL.List^[K]);
  { A real (a value with a slot) is never a signal: most variables are told so without asking
    their class. }
  for K := 0 to D._IOL.Count - 1 do
  begin
    V := emPhaseVar(D._IOL.List^[K]);
    if (V.V <> nil) and (V.V._Slot = nil) and (V.V is emSignal) then Signals.Add(V);
  end;
  for K := 0 to D._SPL.Count - 1 do
  begin
    V := emPhaseVar(D._SPL.List^[K]);
    if (V.V <> nil) and (V.V._Slot = nil) and (V.V is emSignal) then Signals.Add(V);
  end;
  for K := 0 to D._LDL.Count - 1 do
    CollectDevices(emDevice(D._LDL.List^[K]));
end;

procedure AddActiveChart(C: emBChart);
var
  B: emBehaviour;
begin
  ActiveCharts.Add(C);
  if C.Current = nil then exit;
  B := C.Current.Beh;
  if B = nil then exit;
  { A continuous behaviour's class is most often one written directly on emCFunction: told
    without walking its ancestry. }
  if B.ClassParent = emCFunction then
    ActiveCFs.Add(B)
  else if B is emBChart then
    AddActiveChart(emBChart(B))
  else if B is emCFunction then
    ActiveCFs.Add(B);
end;

var
  { Prop holds the links alone, in order (no active behaviour had a link-fed formula when it
    was ordered): while none has, the order stands, and only the links' slots are taken again. }
  PropLinksOnly: boolean = false;

{ The slots of link item It's two reals (both nil unless both ends hold reals). }
procedure TakeLinkSlots(var It: TPropItem);
begin
  It.SrcP := RealSlotOf(It.Link.Src.V);
  It.DstP := RealSlotOf(It.Link.Dst.V);
  if (It.SrcP = nil) or (It.DstP = nil) then
  begin
    It.SrcP := nil;
    It.DstP := nil;
  end;
end;

{ Orders the links and the link-fed formulas so that each runs after what it reads. }
procedure OrderPropagation;
var
  Items: array of TPropItem;
  State: array of byte;
  Cyclic: boolean;
  N, K, J: integer;
  CF: emCFunction;

  function Writer(V: emPhaseVar): integer; inline;
  begin
    if (V <> nil) and (V._Tag > 0) then Result := V._Tag - 1 else Result := -1;
  end;

var
  Order: array of integer;
  NO: integer;

  procedure VisitOrder(I: integer);
  var
    R, W: integer;
  begin
    if State[I] = 2 then exit;
    if State[I] = 1 then begin Cyclic := true; exit; end;
    State[I] := 1;
    if Items[I].Kind = pkLink then
    begin
      W := Writer(Items[I].Link.Src);
      if W >= 0 then VisitOrder(W);
    end
    else
      for R := 0 to High(Items[I].F.Inputs) do
      begin
        W := Writer(Items[I].F.Inputs[R]);
        if W >= 0 then VisitOrder(W);
      end;
    State[I] := 2;
    Order[NO] := I;
    Inc(NO);
  end;

begin
  N := 0;
  K := AllLinks.Count;
  for J := 0 to ActiveCFs.Count - 1 do
    Inc(K, emCFunction(ActiveCFs.List^[J])._IOF.Count);
  { The links are the same from the start on: ordered alone before, they stand in that order. }
  if PropLinksOnly and (K = AllLinks.Count) and (Length(Prop) = K) then
  begin
    for J := 0 to K - 1 do
    begin
      TakeLinkSlots(Prop[J]);
      PropHot[J].SrcP := Prop[J].SrcP;
      PropHot[J].DstP := Prop[J].DstP;
    end;
    exit;
  end;
  PropLinksOnly := K = AllLinks.Count;
  SetLength(Items, K);
  { Items are made in place (SetLength leaves them all zero). }
  for J := 0 to AllLinks.Count - 1 do
  begin
    Items[N].Kind := pkLink;
    Items[N].Link := emLink(AllLinks.List^[J]);
    TakeLinkSlots(Items[N]);
    Inc(N);
  end;
  for J := 0 to ActiveCFs.Count - 1 do
  begin
    CF := emCFunction(ActiveCFs.List^[J]);
    for K := 0 to CF._IOF.Count - 1 do
    begin
      Items[N].Kind := pkFormula;
      Items[N].F := emInOutFormula(CF._IOF.List^[K]);
      Items[N].Owner := CF;
      Inc(N);
    end;
  end;
  { Tag each written variable with its writer. }
  for J := 0 to N - 1 do
    if Items[J].Kind = pkLink then
      Items[J].Link.Dst._Tag := J + 1
    else if Items[J].F.Variable <> nil then
      Items[J].F.Variable._Tag := J + 1;
  SetLength(State, N);
  SetLength(Order, N);
  for J := 0 to N - 1 do State[J] := 0;
  Cyclic := false;
  NO := 0;
  for J := 0 to N - 1 do
    VisitOrder(J);
  SetLength(Prop, N);
  PropHotBuf.Reserve(PtrUInt(N) * SizeOf(THotLink));
  PropHot := PropHotBuf.P;
  for J := 0 to N - 1 do
  begin
    Prop[J] := Items[Order[J]];
    PropHot[J].SrcP := Prop[J].SrcP;
    PropHot[J].DstP := Prop[J].DstP;
  end;
  { Clear the tags again. }
  for J := 0 to N - 1 do
    if Items[J].Kind = pkLink then
      Items[J].Link.Dst._Tag := 0
    else if Items[J].F.Variable <> nil then
      Items[J].F.Variable._Tag := 0;
  CyclicProp := Cyclic;
end;

{ The slots of the equations of L from component Off on; the result is the end of the last. }
function PlaceSlots(L: TFPList; var Slots: array of TSlot; Off: integer): integer; forward;
procedure TakeHotSlots(const Slots: array of TSlot; Put: PHotPut; Call: PHotCall;
                       var Refs: PPDouble); forward;
function RefsOfSlots(const Slots: array of TSlot): PtrUInt; forward;

{ ColP := the slots of the reals the columns are read from (taken again whenever the active
  behaviours change, so that a value object replaced meanwhile is not missed). }
procedure TakeColumnStorage;
var
  K: integer;
begin
  SetLength(ColP, Length(ColArr));
  for K := 0 to High(ColArr) do ColP[K] := RealSlotOf(ColRead[K].V);
end;

{ Which variable the rows read each column from, and whether a row between the integrator's
  points needs the model evaluated (RowsNeedModel). A column that is an integrated variable
  shows it; so does a column that links of reals copy from an integrated variable, through any
  chain of them (a structure's output that takes an output of an instance inside it), as an
  evaluation would leave the same real in it: such a column is read from the integrated
  variable itself. Any other column (a formula's value, a link of other values, a state that
  actions set) needs the evaluation. Prop must be in order. }
procedure TakeRowSources;
var
  K, J, Steps: integer;
  V: emPhaseVar;

  procedure TagWriter(W: emPhaseVar; J: integer);
  begin
    if W = nil then exit;
    if W._Tag = 0 then W._Tag := J + 1 else W._Tag := -2;
  end;

  procedure Untag(W: emPhaseVar);
  begin
    if W <> nil then W._Tag := 0;
  end;

begin
  { A variable written in the propagation is tagged with its writer's place in Prop, or -2
    when it has several; an integrated variable with -1. }
  for J := 0 to High(Prop) do
    if Prop[J].Kind = pkLink then TagWriter(Prop[J].Link.Dst, J)
    else TagWriter(Prop[J].F.Variable, J);
  for K := 0 to High(DEArr) do DEArr[K].Eq.Variable._Tag := -1;
  for K := 0 to High(AEArr) do AEArr[K].Eq.Variable._Tag := -1;
  RowsNeedModel := false;
  for K := 0 to High(ColArr) do
  begin
    V := ColArr[K];
    Steps := 0;
    while (V <> nil) and (V._Tag > 0) and (Steps <= Length(Prop)) do
    begin
      J := V._Tag - 1;
      if (Prop[J].Kind <> pkLink) or (Prop[J].SrcP = nil) then V := nil
      else V := Prop[J].Link.Src;
      Inc(Steps);
    end;
    if (V = nil) or (V._Tag <> -1) then
    begin
      RowsNeedModel := true;
      V := ColArr[K];
    end;
    ColRead[K] := V;
  end;
  for J := 0 to High(Prop) do
    if Prop[J].Kind = pkLink then Untag(Prop[J].Link.Dst) else Untag(Prop[J].F.Variable);
  for K := 0 to High(DEArr) do DEArr[K].Eq.Variable._Tag := 0;
  for K := 0 to High(AEArr) do AEArr[K].Eq.Variable._Tag := 0;
end;

{ The watched transitions leaving node N (0 for none). }
function WatchedOf(N: emBChartNode): integer;
var
  J: integer;
begin
  Result := 0;
  if N <> nil then
    for J := 0 to N.OutTr.Count - 1 do
      if emTransition(N.OutTr.List^[J]).IsWatched then Inc(Result);
end;

procedure RebuildEvaluation;
var
  K, J, I: integer;
  Refs: PPDouble;
  D: emDevice;
  CF: emCFunction;
begin
  Inc(ActiveGen);
  { Emptied keeping their room: the next layout fills them again to about the same size. }
  ActiveCharts.Count := 0;
  ActiveCFs.Count := 0;
  DEs.Count := 0;
  AEs.Count := 0;
  for K := 0 to Devices.Count - 1 do
  begin
    D := emDevice(Devices.List^[K]);
    if D._mainBC <> nil then
      AddActiveChart(D._mainBC);
  end;
  for K := 0 to ActiveCFs.Count - 1 do
  begin
    CF := emCFunction(ActiveCFs.List^[K]);
    for J := 0 to CF._DEL.Count - 1 do DEs.Add(CF._DEL.List^[J]);
    for J := 0 to CF._AEL.Count - 1 do AEs.Add(CF._AEL.List^[J]);
  end;
  SetLength(DEArr, DEs.Count);
  SetLength(AEArr, AEs.Count);
  NX := PlaceSlots(DEs, DEArr, 0);
  NZ := PlaceSlots(AEs, AEArr, NX) - NX;
  PutHotBuf.Reserve(PtrUInt(Length(DEArr) + Length(AEArr)) * SizeOf(THotPut));
  CallHotBuf.Reserve(PtrUInt(Length(DEArr) + Length(AEArr)) * SizeOf(THotCall));
  DEPut := PutHotBuf.P;
  AEPut := DEPut + Length(DEArr);
  DECall := CallHotBuf.P;
  AECall := DECall + Length(DEArr);
  RefsHotBuf.Reserve((RefsOfSlots(DEArr) + RefsOfSlots(AEArr)) * SizeOf(PDouble));
  Refs := RefsHotBuf.P;
  TakeHotSlots(DEArr, DEPut, DECall, Refs);
  TakeHotSlots(AEArr, AEPut, AECall, Refs);
  SetLength(CFArr, ActiveCFs.Count);
  SetLength(CFFirstDE, ActiveCFs.Count);
  SetLength(CFFirstAE, ActiveCFs.Count);
  J := 0;
  I := 0;
  for K := 0 to ActiveCFs.Count - 1 do
  begin
    CFArr[K] := emCFunction(ActiveCFs.List^[K]);
    CFFirstDE[K] := J;
    CFFirstAE[K] := I;
    Inc(J, CFArr[K]._DEL.Count);
    Inc(I, CFArr[K]._AEL.Count);
  end;
  SetLength(SBSArr, Length(CFArr));
  J := 0;
  for K := 0 to High(CFArr) do
    if Assigned(CFArr[K]._SBS) then
    begin
      SBSArr[J] := CFArr[K];
      Inc(J);
    end;
  SetLength(SBSArr, J);
  SolverState := 1;
  WatchedOut := 0;
  for K := 0 to ActiveCharts.Count - 1 do
    Inc(WatchedOut, WatchedOf(emBChart(ActiveCharts.List^[K]).Current));
  AnyWatched := WatchedOut > 0;
  SetLength(Y, NX + NZ);
  OrderPropagation;
end;

procedure RebuildActive;
begin
  RebuildEvaluation;
  TakeRowSources;
  TakeColumnStorage;
end;

{ The shape of slot S from its variable's value, which is no real. }
procedure ShapeOfValue(var S: TSlot);
var
  X: variant;
begin
  X := S.Variable.V.V;
  S.IsArray := VarIsArray(X);
  if S.IsArray then
  begin
    S.Rows := VarArrayHighBound(X, 1);
    if VarArrayDimCount(X) > 1 then S.Cols := VarArrayHighBound(X, 2)
    else S.Cols := 1;
  end;
end;

{ The slot of equation Eq from component Off on. }
procedure PlaceSlot(Eq: emRightPart; Off: integer; out S: TSlot);
begin
  S.Eq := Eq;
  S.Off := Off;
  S.Variable := Eq.Variable;
  S.RP := Eq.RP;
  S.RealRP := Eq.RealRP;
  S.P := RealSlotOf(S.Variable.V);
  S.IsArray := false;
  S.Rows := 1;
  S.Cols := 1;
  { A real (a value with a slot) is one component. }
  if S.P = nil then ShapeOfValue(S);
end;

function PlaceSlots(L: TFPList; var Slots: array of TSlot; Off: integer): integer;
var
  K: integer;
begin
  for K := 0 to L.Count - 1 do
  begin
    PlaceSlot(emRightPart(L.List^[K]), Off, Slots[K]);
    Inc(SlotsPlaced);
    Inc(Off, Slots[K].Rows * Slots[K].Cols);
  end;
  Result := Off;
end;

{ A right part the evaluation calls as a function of the slots it reads. }
function ByRefs(const S: TSlot): boolean; inline;
begin
  Result := not S.IsArray and Assigned(S.RealRP) and Assigned(S.Eq.RefFn);
end;

{ The slots that the right parts of Slots called by their slots read, all told. }
function RefsOfSlots(const Slots: array of TSlot): PtrUInt;
var
  K: integer;
begin
  Result := 0;
  for K := 0 to High(Slots) do
    if ByRefs(Slots[K]) then Inc(Result, Slots[K].Eq.RefCount);
end;

{ The hot parts of Slots into Put and Call; the slots that their right parts read are copied to
  Refs on, which is left after them. }
procedure TakeHotSlots(const Slots: array of TSlot; Put: PHotPut; Call: PHotCall;
                       var Refs: PPDouble);
var
  K, J: integer;
  Eq: emRightPart;
begin
  for K := 0 to High(Slots) do
  begin
    Put[K] := nil;
    Call[K].Fn := nil;
    Call[K].Arg := nil;
    if Slots[K].IsArray then continue;
    Put[K] := Slots[K].P;
    Eq := Slots[K].Eq;
    if ByRefs(Slots[K]) then
    begin
      Call[K].Fn := @Eq.RefFn;
      Call[K].Arg := Pointer(PtrUInt(Refs) or 1);
      for J := 0 to Eq.RefCount - 1 do
      begin
        Refs^ := Eq.Refs^[J];
        Inc(Refs);
      end;
    end
    else if Assigned(Slots[K].RealRP) then
    begin
      Call[K].Fn := TMethod(Slots[K].RealRP).Code;
      Call[K].Arg := TMethod(Slots[K].RealRP).Data;
    end;
  end;
end;

{ After transitions fired: the active behaviours and what the evaluations read of them, taken
  again for the charts that moved alone where each left a node doing a continuous behaviour (or
  nothing) for one doing the same behaviour object or another that integrates the same variables
  by the same kind of right part and has no formulas of other kind; else the whole model is taken
  again (RebuildActive). Fired holds the transitions that fired. }
procedure UpdateActive(const Fired: array of emTransition);

  { The place of each equation of New in Slots (the slots of Old from First on), checked before
    anything is changed: False where New does not fit them. }
  function Fits(OldL, NewL: emList; const Slots: array of TSlot; Call: PHotCall;
    First: integer): boolean;
  var
    J: integer;
    S: TSlot;
  begin
    Result := false;
    if OldL.Count <> NewL.Count then exit;
    if (OldL.Count > 0) and ((First < 0) or (First + OldL.Count > Length(Slots))) then exit;
    for J := 0 to OldL.Count - 1 do
    begin
      if (Slots[First + J].Eq <> emRightPart(OldL[J])) or
         (emRightPart(NewL[J]).Variable <> emRightPart(OldL[J]).Variable) then exit;
      PlaceSlot(emRightPart(NewL[J]), Slots[First + J].Off, S);
      if (S.IsArray <> Slots[First + J].IsArray) or (S.Rows <> Slots[First + J].Rows) or
         (S.Cols <> Slots[First + J].Cols) or (ByRefs(S) <> ByRefs(Slots[First + J])) then exit;
      if ByRefs(S) and (S.Eq.RefCount <> Slots[First + J].Eq.RefCount) then exit;
    end;
    Result := true;
  end;

  { Puts the equations of NewL in the slots from First on, their copies of the slots they read
    where the old ones lay. }
  procedure Replace(NewL: emList; var Slots: array of TSlot; Put: PHotPut; Call: PHotCall;
    First: integer);
  var
    J: integer;
    One: array[0..0] of TSlot;
    Refs: PPDouble;
  begin
    for J := 0 to NewL.Count - 1 do
    begin
      PlaceSlot(emRightPart(NewL[J]), Slots[First + J].Off, One[0]);
      Inc(SlotsPlaced);
      Refs := nil;
      if ByRefs(One[0]) then Refs := PPDouble(PtrUInt(Call[First + J].Arg) and not PtrUInt(1));
      TakeHotSlots(One, @Put[First + J], @Call[First + J], Refs);
      Slots[First + J] := One[0];
    end;
  end;

var
  K, J, At, DE0, AE0: integer;
  OldB, NewB: emBehaviour;
  OC, NC: emCFunction;
begin
  DE0 := 0;
  AE0 := 0;
  for K := 0 to High(Fired) do
  begin
    OldB := Fired[K].Src.Beh;
    NewB := Fired[K].Src.Chart.Current.Beh;
    { A node doing a sub-chart, left and entered again, starts the sub-chart again from its
      initial node, whose behaviour need not be the one the sub-chart was doing: taken below
      as any change of a sub-chart is. }
    if (OldB = NewB) and not (OldB is emBChart) then continue;
    if not (OldB is emCFunction) or not (NewB is emCFunction) then
    begin
      RebuildActive;
      exit;
    end;
    OC := emCFunction(OldB);
    NC := emCFunction(NewB);
    At := ActiveCFs.IndexOf(OC);
    if At >= 0 then
    begin
      DE0 := CFFirstDE[At];
      AE0 := CFFirstAE[At];
    end;
    if (At < 0) or (OC._IOF.Count > 0) or (NC._IOF.Count > 0) or
       (Assigned(OC._SBS) <> Assigned(NC._SBS)) or
       not Fits(OC._DEL, NC._DEL, DEArr, DECall, DE0) or
       not Fits(OC._AEL, NC._AEL, AEArr, AECall, AE0) then
    begin
      RebuildActive;
      exit;
    end;
    Replace(NC._DEL, DEArr, DEPut, DECall, DE0);
    Replace(NC._AEL, AEArr, AEPut, AECall, AE0);
    ActiveCFs[At] := NC;
    CFArr[At] := NC;
    if Assigned(NC._SBS) then
      for J := 0 to High(SBSArr) do
        if SBSArr[J] = OC then SBSArr[J] := NC;
  end;
  { A real's value object and slot are kept for its life: the links' and the columns' slots
    stand. Whether a watched transition leaves a current node: the fired charts' nodes tell. }
  for K := 0 to High(Fired) do
  begin
    Dec(WatchedOut, WatchedOf(Fired[K].Src));
    Inc(WatchedOut, WatchedOf(Fired[K].Src.Chart.Current));
  end;
  AnyWatched := WatchedOut > 0;
  SolverState := 1;
end;

{ The variable or element that integrated component K is. }
function ComponentText(K: integer): ansistring;
var
  J, I: integer;
  S: TSlot;
begin
  Result := '?';
  for J := 0 to High(DEArr) + Length(AEArr) do
  begin
    if J <= High(DEArr) then S := DEArr[J] else S := AEArr[J - Length(DEArr)];
    if (K >= S.Off) and (K < S.Off + S.Rows * S.Cols) then
    begin
      if not S.IsArray then exit(S.Eq.Variable.Path);
      I := K - S.Off;
      exit(ElementText(S.Eq.Variable, I div S.Cols + 1, I mod S.Cols + 1,
                       S.Eq.Variable.V is emVector));
    end;
  end;
end;

end.
