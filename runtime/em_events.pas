{ Event location inside a step: the relations of the watched transitions' conditions are
  followed over every accepted step on its continuous extension, and the earliest point where one
  turns over is located to EventTol. A relation the model can bound (em_interval) is bounded over
  pieces of the step, halved down to EventTol only where the bound can hold a turn: every window
  of its condition wider than EventTol gets points; the others are looked at in points of the
  step alone (its ends and middle, the output times, where they move fast or dip towards zero). }
{$OPTIMIZATION ON}
unit em_events;
{$mode delphi}
interface

uses SysUtils, Math, Variants,
     em_glob, em_basic, em_value, em_var, em_behav, qx_pdf,
     em_simstate, em_simerr, em_eval, em_transit, em_rows, em_callbacks, em_interval;

procedure CollectCrossings;
{ From relation I on (the first of a chart's) up to those of the chart at place Limit in
  ActiveCharts, the chart (its place there) of the first relations that do not lie on their
  quiet sides (CrossQuiet) now, or cannot be computed, those of the charts moved since the
  relations were collected (ChartMoved) passed over; I is left at that chart's first relation.
  MaxInt when none, I then at the first relation of Limit or a chart after it. }
function SidesMovedFrom(var I: integer; Limit: integer): integer;
{ The relations of the chart at place K in ActiveCharts: from the result up to Upto. }
function ChartRelations(K: integer; out Upto: integer): integer;
{ CrossQuiet of relations From..Upto - 1 from their transitions, their conditions asked. }
procedure NoteQuietSides(From, Upto: integer);
procedure ClearMetOwners;
function UnfollowedHold(Now: double): boolean;
function CrossValues(T: double; Z: PDouble; Values: PDouble): boolean;
function FindCrossing(TEnd: double): integer;
procedure Watch(n: PInt32; t, yy: PDouble; flag: PInt32); cdecl;

implementation

var
  { The relations' functions (Cross[K].G) side by side, as each point of a step values them
    all; for a relation comparing two reals (see TCrossing.Left) the reals' slots instead,
    CrossRight nil for one compared with the number CrossValue (CrossLeft nil: G). }
  CrossG: array of TDblFunc;
  { Each relation's bound over a piece of a step (TCrossing.Bound; nil: none registered). }
  CrossB: array of TIvFunc;
  CrossLeft, CrossRight: array of PDouble;
  CrossValue: array of double;
  { Each relation's comparison (TCrossing.Op) and band (TCrossing.Band as its transition holds
    it) side by side, for the passes over every relation at every point of a step: taken as the
    relations are collected, the band kept equal to the transition's where one is given or ends
    (SetBand). }
  CrossOp: array of byte;
  CrossBand: array of double;
  { How many relations of all transitions have a band: while none has, no relation of Cross is
    asked for one. }
  BandsOpen: integer = 0;
  { Whether a point inside a step needs the model evaluated before its relations are read:
    False when every relation reads integrated variables, parameters or a number (the last two
    do not change inside a step); the relations then read the integrated variables straight
    from the step's continuous extension, at CrossLeftAt and CrossRightAt (their places in the
    integrated values; -1 a parameter, read from its slot). }
  CrossNeedModel: boolean = true;
  CrossLeftAt, CrossRightAt: array of integer;

const
  { The points a step may be looked at, beyond its ends, middle and output times, for a
    relation that turns over and back between them: where a parabola dips towards zero, and
    where a relation moves fast against its distance from zero. }
  MaxStepPoints = 64;
  MaxRatePoints = 512;
  { A relation may turn over and back between two points of a step where it keeps its side
    when its distance from zero at the two is less than RateSafety times the most it moves
    over that time at the rate it shows around them. }
  RateSafety = 2.0;
  { No two points of a step closer than this share of the step are looked between for a
    turn over and back (a relation at zero at one of them, moving away, would draw points
    towards it down to EventTol). }
  RateFinest = 1e-6;

{ The place variable V is read from at a point inside a step (see CrossLeftAt): its place in the
  integrated values, -1 for a parameter (read from its slot), -2 when the model must be evaluated
  there (a formula's value, an input over a link, a state that actions set). Taken from the
  variables' tags while the full collection has the slots tagged (Tagged), else from Places. }
var
  Tagged: boolean = false;
  { The integrated variables' places in a table of open addressing by the variable (PlaceVar
    nil: free), for the relations collected between RebuildActives; made for the first of them
    after each (PlacesGen, the ActiveGen it was made for). }
  PlaceVar: array of emPhaseVar;
  PlaceAt: array of integer;
  PlacesGen: integer = -1;
  { How far the product of PlaceHash is shifted down: the table holds 2 ** (bits of a pointer
    less PlaceShift) slots. }
  PlaceShift: integer;
  { How many of the relations need the model evaluated at a point (see CrossNeedModel). }
  NeedCount: integer = 0;

const
  { The golden ratio's fraction of the range of a pointer: its multiple of a pointer takes its
    top bits from every bit of the pointer. }
{$ifdef CPU64}
  PlaceFactor = PtrUInt($9E3779B97F4A7C15);
{$else}
  PlaceFactor = PtrUInt($9E3779B9);
{$endif}

{ The slot of V in the table of places: the top bits of its multiple by PlaceFactor (the low
  bits of a pointer repeat with the stride of the instances, and the low bits of a product
  depend on the pointer's low bits alone). }
function PlaceHash(V: emPhaseVar): PtrUInt; inline;
begin
  Result := (PtrUInt(V) * PlaceFactor) shr PlaceShift;
end;

{ Fills Places from the slots RebuildActive placed: a variable in two slots has the later's. }
procedure MakePlaces;
var
  Size, K: integer;
  Mask, H: PtrUInt;

  procedure Put(const Slots: array of TSlot);
  var
    J: integer;
  begin
    for J := 0 to High(Slots) do
    begin
      if Slots[J].IsArray then continue;
      H := PlaceHash(Slots[J].Variable);
      while (PlaceVar[H] <> nil) and (PlaceVar[H] <> Slots[J].Variable) do
        H := (H + 1) and Mask;
      PlaceVar[H] := Slots[J].Variable;
      PlaceAt[H] := Slots[J].Off;
    end;
  end;

begin
  Size := 16;
  PlaceShift := 8 * SizeOf(PtrUInt) - 4;
  while Size < 2 * (Length(DEArr) + Length(AEArr)) do
  begin
    Size := 2 * Size;
    Dec(PlaceShift);
  end;
  Mask := Size - 1;
  PlaceVar := nil;
  SetLength(PlaceVar, Size);
  SetLength(PlaceAt, Size);
  for K := 0 to Size - 1 do PlaceVar[K] := nil;
  Put(DEArr);
  Put(AEArr);
  PlacesGen := ActiveGen;
end;

function PlaceOf(V: emPhaseVar): integer;
var
  Mask, H: PtrUInt;
begin
  if Tagged then
  begin
    if V._Tag <= -2 then exit(-2 - V._Tag);
  end
  else
  begin
    if PlacesGen <> ActiveGen then MakePlaces;
    Mask := Length(PlaceVar) - 1;
    H := PlaceHash(V);
    while PlaceVar[H] <> nil do
    begin
      if PlaceVar[H] = V then exit(PlaceAt[H]);
      H := (H + 1) and Mask;
    end;
  end;
  if V is emParam then Result := -1 else Result := -2;
end;

{ An integrated variable is tagged with -2 less its place in the integrated values. }
procedure TagSlots(const Slots: array of TSlot; Value: boolean);
var
  J: integer;
begin
  for J := 0 to High(Slots) do
    if not Value then Slots[J].Variable._Tag := 0
    else if not Slots[J].IsArray then Slots[J].Variable._Tag := -2 - Slots[J].Off;
end;

{ Whether reading relation K needs the model evaluated at a point inside a step: one read
  through its function does, as does one reading a variable without a place (PlaceOf). }
function NeedsModelOf(Left, Right: PDouble; LeftAt, RightAt: integer): boolean; inline;
begin
  Result := (Left = nil) or (LeftAt = -2) or ((Right <> nil) and (RightAt = -2));
end;

function NeedsModel(K: integer): boolean; inline;
begin
  Result := NeedsModelOf(CrossLeft[K], CrossRight[K], CrossLeftAt[K], CrossRightAt[K]);
end;

{ The arrays of the relations L long. }
procedure SizeCross(L: integer);
begin
  SetLength(Cross, L);
  SetLength(CrossTr, L);
  SetLength(CrossSlot, L);
  SetLength(CrossG, L);
  SetLength(CrossB, L);
  SetLength(CrossLeft, L);
  SetLength(CrossRight, L);
  SetLength(CrossValue, L);
  SetLength(CrossLeftAt, L);
  SetLength(CrossRightAt, L);
  SetLength(CrossChart, L);
  SetLength(CrossQuiet, L);
  SetLength(CrossOp, L);
  SetLength(CrossBand, L);
end;

{ Room for N relations in the arrays of the relations, which grow by doubling. }
procedure CrossRoom(N: integer);
begin
  if Length(Cross) < N then SizeCross(2 * N);
end;

{ Chart K added to UntoldCharts after the NT there, and transition T of chart K to
  Unfollowed after the NU there. }
procedure AddUntold(var NT: integer; K: integer);
begin
  if Length(UntoldCharts) <= NT then SetLength(UntoldCharts, 2 * NT + 4);
  UntoldCharts[NT] := K;
  Inc(NT);
end;

procedure AddUnfollowed(var NU: integer; T: emTransition; K: integer);
begin
  if Length(Unfollowed) <= NU then
  begin
    SetLength(Unfollowed, 2 * NU + 4);
    SetLength(UnfollowedChart, Length(Unfollowed));
  end;
  Unfollowed[NU] := T;
  UnfollowedChart[NU] := K;
  Inc(NU);
end;

{ The relations, the unfollowed transitions and whether the chart is untold, of the chart at
  place K in ActiveCharts, added after the N, NU and NT collected. }
procedure CollectChart(K: integer; var N, NU, NT: integer);
var
  J, I: integer;
  C: emBChart;
  T: emTransition;
  Untold: boolean;
begin
  C := emBChart(ActiveCharts[K]);
  if C.Current = nil then exit;
  Untold := false;
  for J := 0 to C.Current.OutTr.Count - 1 do
  begin
    T := emTransition(C.Current.OutTr[J]);
    if not BySidesAlone(T) then Untold := true;
    if not T.IsWatched then continue;
    if not T.IsFollowed then AddUnfollowed(NU, T, K);
    CrossRoom(N + Length(T.Crossings));
    for I := 0 to High(T.Crossings) do
    begin
      Cross[N] := T.Crossings[I];
      CrossTr[N] := T;
      CrossSlot[N] := I;
      CrossChart[N] := K;
      if T.QuietKnown then CrossQuiet[N] := T.Crossings[I].QuietSide
      else CrossQuiet[N] := NoQuiet;
      CrossOp[N] := Cross[N].Op;
      CrossBand[N] := Cross[N].Band;
      CrossG[N] := Cross[N].G;
      CrossB[N] := Cross[N].Bound;
      CrossLeft[N] := SlotOfVar(Cross[N].Left);
      CrossRight[N] := SlotOfVar(Cross[N].Right);
      CrossValue[N] := Cross[N].RightValue;
      if (Cross[N].Right <> nil) and (CrossRight[N] = nil) then CrossLeft[N] := nil;
      CrossLeftAt[N] := -2;
      CrossRightAt[N] := -1;
      if CrossLeft[N] <> nil then
      begin
        CrossLeftAt[N] := PlaceOf(Cross[N].Left);
        if CrossRight[N] <> nil then CrossRightAt[N] := PlaceOf(Cross[N].Right);
      end;
      if NeedsModel(N) then Inc(NeedCount);
      Inc(RelationsCollected);
      Inc(N);
    end;
  end;
  if Untold then AddUntold(NT, K);
end;

{ The relations and lists of every active chart. }
procedure CollectAll(out N, NU, NT: integer);
var
  K: integer;
begin
  N := 0;
  NU := 0;
  NT := 0;
  NeedCount := 0;
  TagSlots(DEArr, true);
  TagSlots(AEArr, true);
  Tagged := true;
  try
    for K := 0 to ActiveCharts.Count - 1 do CollectChart(K, N, NU, NT);
  finally
    Tagged := false;
    TagSlots(DEArr, false);
    TagSlots(AEArr, false);
  end;
  ChartMoved := nil;
  SetLength(ChartMoved, ActiveCharts.Count);
end;

{ The relations and lists again, those of the charts that fired since they were collected
  (MovedCharts) taken afresh and the others' kept as they lie, each chart's where a collection
  of them all would put them. }
procedure CollectMoved(out N, NU, NT: integer);
var
  OCross: array of TCrossing;
  OTr: array of emTransition;
  OSlot, OChart, OLeftAt, ORightAt, OUChart, OUntold: array of integer;
  OG: array of TDblFunc;
  OB: array of TIvFunc;
  OLeft, ORight: array of PDouble;
  OValue: array of double;
  OQuiet: array of ShortInt;
  OOp: array of byte;
  OBand: array of double;
  OUnf: array of emTransition;
  ON, P, PU, PT, M, K, J: integer;

  { Old relations From..Upto - 1 where they are now. }
  procedure Keep(From, Upto: integer);
  var
    L: integer;
  begin
    L := Upto - From;
    if L <= 0 then exit;
    CrossRoom(N + L);
    Move(OCross[From], Cross[N], L * SizeOf(TCrossing));
    Move(OTr[From], CrossTr[N], L * SizeOf(emTransition));
    Move(OSlot[From], CrossSlot[N], L * SizeOf(integer));
    Move(OG[From], CrossG[N], L * SizeOf(TDblFunc));
    Move(OB[From], CrossB[N], L * SizeOf(TIvFunc));
    Move(OLeft[From], CrossLeft[N], L * SizeOf(PDouble));
    Move(ORight[From], CrossRight[N], L * SizeOf(PDouble));
    Move(OValue[From], CrossValue[N], L * SizeOf(double));
    Move(OLeftAt[From], CrossLeftAt[N], L * SizeOf(integer));
    Move(ORightAt[From], CrossRightAt[N], L * SizeOf(integer));
    Move(OChart[From], CrossChart[N], L * SizeOf(integer));
    Move(OQuiet[From], CrossQuiet[N], L * SizeOf(ShortInt));
    Move(OOp[From], CrossOp[N], L * SizeOf(byte));
    Move(OBand[From], CrossBand[N], L * SizeOf(double));
    Inc(N, L);
  end;

begin
  ON := Length(Cross);
  OCross := Cross; OTr := CrossTr; OSlot := CrossSlot; OG := CrossG; OB := CrossB;
  OLeft := CrossLeft;
  ORight := CrossRight; OValue := CrossValue; OLeftAt := CrossLeftAt; ORightAt := CrossRightAt;
  OChart := CrossChart; OQuiet := CrossQuiet; OUnf := Unfollowed; OUChart := UnfollowedChart;
  OUntold := UntoldCharts; OOp := CrossOp; OBand := CrossBand;
  Cross := nil; CrossTr := nil; CrossSlot := nil; CrossG := nil; CrossB := nil;
  CrossLeft := nil;
  CrossRight := nil; CrossValue := nil; CrossLeftAt := nil; CrossRightAt := nil;
  CrossChart := nil; CrossQuiet := nil; Unfollowed := nil; UnfollowedChart := nil;
  UntoldCharts := nil; CrossOp := nil; CrossBand := nil;
  { As many as before and a few: the charts that fired take their new nodes' relations. }
  SizeCross(ON + 4 * MovedN + 16);
  N := 0;
  NU := 0;
  NT := 0;
  P := 0;
  PU := 0;
  PT := 0;
  for K := 0 to MovedN - 1 do
  begin
    M := MovedCharts[K];
    J := P;
    while (J < ON) and (OChart[J] < M) do Inc(J);
    Keep(P, J);
    P := J;
    while (P < ON) and (OChart[P] = M) do
    begin
      if NeedsModelOf(OLeft[P], ORight[P], OLeftAt[P], ORightAt[P]) then Dec(NeedCount);
      Inc(P);
    end;
    while (PU < Length(OUnf)) and (OUChart[PU] <= M) do
    begin
      if OUChart[PU] < M then AddUnfollowed(NU, OUnf[PU], OUChart[PU]);
      Inc(PU);
    end;
    while (PT < Length(OUntold)) and (OUntold[PT] <= M) do
    begin
      if OUntold[PT] < M then AddUntold(NT, OUntold[PT]);
      Inc(PT);
    end;
    CollectChart(M, N, NU, NT);
  end;
  Keep(P, ON);
  for K := PU to High(OUnf) do AddUnfollowed(NU, OUnf[K], OUChart[K]);
  for K := PT to High(OUntold) do AddUntold(NT, OUntold[K]);
end;

{ For tests (QX_CHECK_COLLECTION set): the relations and lists collected for the charts that
  fired alone against those of a collection of them all; a difference stops the run. }
procedure CheckCollection(N, NU, NT: integer);
var
  PCross: array of TCrossing;
  PTr: array of emTransition;
  PSlot, PChart, PLeftAt, PRightAt, PUntold: array of integer;
  PLeft, PRight: array of PDouble;
  PValue: array of double;
  PQuiet: array of ShortInt;
  POp: array of byte;
  PBand: array of double;
  PUnf: array of emTransition;
  PB: array of TIvFunc;
  K, AN, ANU, ANT, PNeed: integer;
  Counted: int64;
  Same: boolean;
begin
  PCross := Copy(Cross, 0, N); PTr := Copy(CrossTr, 0, N); PSlot := Copy(CrossSlot, 0, N);
  PChart := Copy(CrossChart, 0, N); PLeftAt := Copy(CrossLeftAt, 0, N);
  PRightAt := Copy(CrossRightAt, 0, N); PLeft := Copy(CrossLeft, 0, N);
  PRight := Copy(CrossRight, 0, N); PValue := Copy(CrossValue, 0, N);
  PQuiet := Copy(CrossQuiet, 0, N); PUnf := Copy(Unfollowed, 0, NU);
  PUntold := Copy(UntoldCharts, 0, NT);
  POp := Copy(CrossOp, 0, N); PBand := Copy(CrossBand, 0, N); PB := Copy(CrossB, 0, N);
  PNeed := NeedCount;
  Counted := RelationsCollected;
  CollectAll(AN, ANU, ANT);
  RelationsCollected := Counted;
  Same := (AN = N) and (ANU = NU) and (ANT = NT) and (NeedCount = PNeed);
  if Same then
    for K := 0 to N - 1 do
      if (PTr[K] <> CrossTr[K]) or (PSlot[K] <> CrossSlot[K]) or (PChart[K] <> CrossChart[K]) or
         (PLeftAt[K] <> CrossLeftAt[K]) or (PRightAt[K] <> CrossRightAt[K]) or
         (PLeft[K] <> CrossLeft[K]) or (PRight[K] <> CrossRight[K]) or
         (PQuiet[K] <> CrossQuiet[K]) or (PCross[K].Op <> Cross[K].Op) or
         (POp[K] <> CrossOp[K]) or (PBand[K] <> CrossBand[K]) or
         (TMethod(PB[K]).Code <> TMethod(CrossB[K]).Code) or
         (TMethod(PB[K]).Data <> TMethod(CrossB[K]).Data) or
         (PQWord(@PValue[K])^ <> PQWord(@CrossValue[K])^) then Same := false;
  if Same then
    for K := 0 to NU - 1 do
      if PUnf[K] <> Unfollowed[K] then Same := false;
  if Same then
    for K := 0 to NT - 1 do
      if PUntold[K] <> UntoldCharts[K] then Same := false;
  if not Same then
    raise emRunError.CreateAt('the watched relations', ModelTime,
                              'collected for the charts that fired they differ from a ' +
                              'collection of them all');
end;

{ BandIdx := the relations of Cross with a band. }
procedure ListBands;
var
  K: integer;
begin
  BandN := 0;
  if BandsOpen = 0 then exit;
  for K := 0 to High(CrossBand) do
    if CrossBand[K] > 0 then
    begin
      if Length(BandIdx) <= BandN then SetLength(BandIdx, 2 * BandN + 4);
      BandIdx[BandN] := K;
      Inc(BandN);
    end;
end;

{ Cross := the relations of the watched transitions of the current nodes; CrossOn when the
  integrator's continuous extension lets them be followed inside its steps. Unfollowed := the
  watched transitions of the current nodes whose conditions are not followed by their relations
  alone (see emTransition.IsFollowed): these are asked at every step. After an instant at which
  charts fired and nothing else changed, the relations of those charts alone are collected
  again. }
procedure CollectCrossings;
var
  K, N, NU, NT: integer;
begin
  if CrossGen <> ActiveGen then
    CollectAll(N, NU, NT)
  else if MovedN > 0 then
  begin
    CollectMoved(N, NU, NT);
    if GetEnvironmentVariable('QX_CHECK_COLLECTION') <> '' then CheckCollection(N, NU, NT);
  end
  else
  begin
    N := Length(Cross);
    NU := Length(Unfollowed);
    NT := Length(UntoldCharts);
  end;
  for K := 0 to MovedN - 1 do
    if MovedCharts[K] < Length(ChartMoved) then ChartMoved[MovedCharts[K]] := false;
  MovedN := 0;
  CrossGen := ActiveGen;
  SizeCross(N);
  SetLength(Unfollowed, NU);
  SetLength(UnfollowedChart, NU);
  SetLength(UntoldCharts, NT);
  CrossNeedModel := NeedCount > 0;
  CrossOn := DenseRows and (N > 0);
  SetLength(CrossStart, N);
  SetLength(CrossPendSide, N);
  ListBands;
end;

{ The value of relation K: through its function, else its reals' slots, with Dense (when not
  CrossNeedModel) the integrated ones from the step's continuous extension (DenseY). }
function RelationValue(K: integer; Dense: boolean): double; inline;
begin
  if CrossLeft[K] = nil then exit(CrossG[K]());
  if Dense and (CrossLeftAt[K] >= 0) then Result := _Rd(@DenseY[CrossLeftAt[K]])
  else Result := _Rd(CrossLeft[K]);
  if CrossRight[K] = nil then
    Result := Result - CrossValue[K]
  else if Dense and (CrossRightAt[K] >= 0) then
    Result := Result - _Rd(@DenseY[CrossRightAt[K]])
  else
    Result := Result - _Rd(CrossRight[K]);
end;

{ Whether relation I lies on the side it lay on when its transition last did not hold. }
function RelationQuiet(I: integer): boolean; inline;
var
  G: double;
begin
  if CrossQuiet[I] = NoQuiet then exit(false);
  G := RelationValue(I, false);
  Result := Finite(G) and (RelationSide(Cross[I].Op, G) = CrossQuiet[I]);
end;

function SidesMovedFrom(var I: integer; Limit: integer): integer;
var
  Start, K: integer;
begin
  Start := I;
  try
    while I < Length(CrossChart) do
    begin
      K := CrossChart[I];
      if K >= Limit then break;
      Inc(RelationsRead);
      if (I > 0) and (CrossChart[I - 1] <> K) then Start := I;
      if not ChartMoved[K] and not RelationQuiet(I) then
      begin
        I := Start;
        exit(K);
      end;
      Inc(I);
    end;
  except
    on E: Exception do
    begin
      I := Start;
      exit(CrossChart[Start]);
    end;
  end;
  Result := MaxInt;
end;

function ChartRelations(K: integer; out Upto: integer): integer;
var
  Lo, Hi, Mid: integer;
begin
  Lo := 0;
  Hi := Length(CrossChart);
  while Lo < Hi do
  begin
    Mid := (Lo + Hi) div 2;
    if CrossChart[Mid] < K then Lo := Mid + 1 else Hi := Mid;
  end;
  Result := Lo;
  Upto := Lo;
  while (Upto < Length(CrossChart)) and (CrossChart[Upto] = K) do Inc(Upto);
end;

procedure NoteQuietSides(From, Upto: integer);
var
  I: integer;
begin
  for I := From to Upto - 1 do
    if CrossTr[I].QuietKnown then CrossQuiet[I] := CrossTr[I].Crossings[CrossSlot[I]].QuietSide
    else CrossQuiet[I] := NoQuiet;
end;

{ Whether one of the Unfollowed transitions holds at Now (as TransitionHolds). }
function UnfollowedHold(Now: double): boolean;
var
  K: integer;
begin
  for K := 0 to High(Unfollowed) do
    if TransitionHolds(Unfollowed[K], Now) then exit(true);
  Result := false;
end;

{ Forgets the instants of equality the transitions were told of. }
procedure ClearMetOwners;
var
  K: integer;
begin
  for K := 0 to High(MetOwners) do MetOwners[K].ClearMet;
  SetLength(MetOwners, 0);
end;

{ Relation I's band, its transition's and CrossBand[I], := B (0 none); BandIdx is not changed. }
procedure SetBand(I: integer; B: double);
begin
  with CrossTr[I].Crossings[CrossSlot[I]] do
  begin
    if (Band > 0) and not (B > 0) then Dec(BandsOpen)
    else if not (Band > 0) and (B > 0) then Inc(BandsOpen);
    Band := B;
  end;
  CrossBand[I] := B;
end;

{ Whether a relation of comparison Op is followed by its difference's sign (=, <> and the places
  where a formula changes form) rather than by whether it holds. }
function BySign(Op: integer): boolean; inline;
begin
  Result := (Op = 0) or (Op = 10) or (Op = 12);
end;

{ The side of a relation of comparison Op whose difference is G, outside a band (see SideOf). }
function PlainSide(Op: integer; G: double): integer; inline;
begin
  if not BySign(Op) then
    Result := Ord(RelationHolds(Op, G))
  else if G > 0 then
    Result := 1
  else if G < 0 then
    Result := -1
  else
    Result := 0;
end;

{ The side of relation I where its difference is G at the point T of the step: for a comparison
  of order whether it holds (0 or 1); for the others the sign (-1, 0, 1), within the band after
  an instant of equality, before the point that ends the band (see NoteBandPoints), the sign of
  that point. From that point on the sign is told as usual, so that the relation turning over
  again later in the same step is seen. A relation turns over between two points where its sides
  differ. }
function SideOf(I: integer; T, G: double): integer;
begin
  if BySign(CrossOp[I]) and (CrossBand[I] > 0) and (T < CrossBandEnd[I]) and
     (Abs(G) <= CrossBand[I]) then
    Result := CrossPendSide[I]
  else
    Result := PlainSide(CrossOp[I], G);
end;

var
  { The row of SmpG (the relations' values, Length(Cross) a row) and of SmpSide holding point J
    of the step is SmpRow[J]: a point keeps its row while others are inserted before it or the
    points before it are passed, so that only the points' order moves. SmpRowN: the rows taken
    in this search; SmpFree[0..SmpFreeN - 1]: the rows of points passed, taken again first. }
  SmpRow, SmpFree: array of integer;
  SmpRowN, SmpFreeN: integer;
  { The relations' sides (SideOf) at the points of the step, as FirstTurn and MayTurnBetween
    compare them, in the points' rows: row R holds the sides of search SmpSideRun[R] (a search
    begins with the step's first point and ends before a band is changed), and is computed
    again for another search. }
  SmpSide: array of shortint;
  SmpSideRun: array of integer;
  SideRun: integer = 0;
  { The relations' values at a point valued, and at a point LocateTurn values (EndValues: at
    the step's end): kept from step to step. }
  PointValues, LocateValues: array of double;

{ The relations waiting to leave their bands after an instant of equality become those the points
  of the step are checked against (NoteBandPoints); none has a point that ends its band yet, and
  the side within the band is that of GEnd, the values at the step's end, until one has. True
  when one of them starts the step exactly at zero. }
function StartBands(GEnd: PDouble): boolean;
var
  K, I: integer;
begin
  Result := false;
  if Length(CrossBandEnd) < Length(Cross) then
  begin
    SetLength(CrossBandEnd, Length(Cross));
    SetLength(CrossReturn, Length(Cross));
  end;
  for K := 0 to BandN - 1 do
  begin
    I := BandIdx[K];
    CrossBandEnd[I] := Infinity;
    CrossReturn[I] := false;
    CrossPendSide[I] := Sign(GEnd[I]);
    if CrossStart[I] = 0 then Result := true;
  end;
end;

{ A point S of the step with the relations' values G: for a relation in its band, the earliest
  point seen so far that lies past the band, or whose difference has the other sign than at the
  step's start (the passing of the instant of equality, which the band hides), ends the band
  there and gives its sign to the points before; a return to zero after it is a passing of its
  own, even within the band. A relation moving back towards zero (CrossReturn) keeps the sign
  of the side it moves to: found past its band on its starting side, it has passed zero and come
  back, and turns there. }
procedure NoteBandPoints(S: double; G: PDouble);
var
  K, I: integer;
begin
  for K := 0 to BandN - 1 do
  begin
    I := BandIdx[K];
    if (S < CrossBandEnd[I]) and
       ((Abs(G[I]) > CrossBand[I]) or ((G[I] <> 0) and (Sign(G[I]) <> Sign(CrossStart[I])))) then
    begin
      CrossBandEnd[I] := S;
      if not CrossReturn[I] then CrossPendSide[I] := Sign(G[I]);
      { The sides of the points before S within the band change. }
      Inc(SideRun);
    end;
  end;
end;

{ The bands left at or before T, the step's end or the point it stops at, are over. }
procedure EndBands(T: double);
var
  K, I, M: integer;
begin
  M := 0;
  for K := 0 to BandN - 1 do
  begin
    I := BandIdx[K];
    if CrossBandEnd[I] <= T then
      SetBand(I, 0)
    else
    begin
      BandIdx[M] := I;
      Inc(M);
    end;
  end;
  BandN := M;
end;

{ The relations' values into Values: from the model with its integrated values Z put in at T
  and evaluated (Z nil: already put in), or with Dense (when not CrossNeedModel) from the step's
  continuous extension (DenseY) without the model; False when one cannot be computed (an error,
  or no number). }
function ReadCrossValues(T: double; Z: PDouble; Dense: boolean; Values: PDouble): boolean;
var
  K: integer;
  X: double;
begin
  Result := true;
  try
    if (Z <> nil) and not Dense then Assign(T, Z);
    for K := 0 to High(CrossG) do
    begin
      X := RelationValue(K, Dense);
      { NaN: every bit of the exponent set, and some of the fraction. }
      if (PQWord(@X)^ and $7FFFFFFFFFFFFFFF) > $7FF0000000000000 then exit(false);
      Values[K] := X;
    end;
  except
    on E: Exception do Result := false;
  end;
end;

function CrossValues(T: double; Z: PDouble; Values: PDouble): boolean;
begin
  Result := ReadCrossValues(T, Z, false, Values);
end;

var
  { While a step is searched with some relations settled by their bounds (ActiveOnly), a point
    reads only the others (ActiveIdx[0..ActiveN - 1]); a settled relation keeps its value at the
    step's end (EndValues), whose side its bound showed it keeps over the whole step. }
  ActiveIdx: array of integer;
  ActiveN: integer = 0;
  ActiveOnly: boolean = false;
  EndValues: array of double;

{ ReadCrossValues of the relations not settled, the others' values from the step's end. }
function ReadActiveValues(T: double; Z: PDouble; Dense: boolean; Values: PDouble): boolean;
var
  K, I: integer;
  X: double;
begin
  Result := true;
  if Values <> @EndValues[0] then Move(EndValues[0], Values^, Length(Cross) * SizeOf(double));
  try
    if (Z <> nil) and not Dense then Assign(T, Z);
    for K := 0 to ActiveN - 1 do
    begin
      I := ActiveIdx[K];
      X := RelationValue(I, Dense);
      if (PQWord(@X)^ and $7FFFFFFFFFFFFFFF) > $7FF0000000000000 then exit(false);
      Values[I] := X;
    end;
  except
    on E: Exception do Result := false;
  end;
end;

{ The relations' values at S inside the step just accepted, from its continuous extension: the
  model is evaluated there only when the relations need it (CrossNeedModel); else it keeps the
  values it had. }
function CrossAt(S: double; Values: PDouble): boolean;
begin
  if DenseStatus(S) <> 0 then exit(false);
  if ActiveOnly then
    Result := ReadActiveValues(S, @DenseY[0], not CrossNeedModel, Values)
  else
    Result := ReadCrossValues(S, @DenseY[0], not CrossNeedModel, Values);
end;

const
  { How far into a step, in EventTol, a relation in its band is looked at for the way it
    leaves its starting point: far less than the flight of a ball whose bounces come within
    EventTol of each other, so that such a flight is seen rising. }
  ReturnProbe = 1.0 / 1024;

{ The relations that start the step within their bands (after an instant of equality) and
  move back towards zero from there, seen at ReturnProbe x EventTol into it (G the values
  there): each takes the sign of the side it moves to for the points within its band, so that
  it turns where it lies past its band on its starting side again without a point having seen
  it on the other (a flight narrower than the points of the step: it met zero again). A move
  of no more than a few roundings of its start value tells no way. False when a value cannot be
  computed. }
function NoteReturns(G: PDouble): boolean;
var
  K, I: integer;
  G0, D: double;
begin
  Result := CrossAt(WatchPrevT + ReturnProbe * EventTol, G);
  if not Result then exit;
  for K := 0 to BandN - 1 do
  begin
    I := BandIdx[K];
    G0 := CrossStart[I];
    D := G[I] - G0;
    if (G0 <> 0) and (Abs(G0) <= CrossBand[I]) and Finite(G[I]) and
       (Sign(D) = -Sign(G0)) and (Abs(D) > 8 * Abs(G0) * 2.2e-16) then
    begin
      CrossReturn[I] := true;
      CrossPendSide[I] := -Sign(G0);
    end;
  end;
end;


{ Adds the point S with the relations' values G to the points of the step, in time order. }
procedure AddPoint(S: double; G: PDouble);
var
  NC, J, R: integer;
begin
  NC := Length(Cross);
  if SmpN = 0 then
  begin
    Inc(SideRun);
    SmpRowN := 0;
    SmpFreeN := 0;
  end;
  { A time looked at already (an output time at the step's middle) is not a point again. }
  J := SmpN;
  while (J > 0) and (SmpT[J - 1] > S) do Dec(J);
  if (J > 0) and (SmpT[J - 1] = S) then exit;
  if SmpFreeN > 0 then
  begin
    Dec(SmpFreeN);
    R := SmpFree[SmpFreeN];
  end
  else
  begin
    R := SmpRowN;
    Inc(SmpRowN);
    if Length(SmpSideRun) < SmpRowN then SetLength(SmpSideRun, 2 * SmpRowN + 4);
    if Length(SmpG) < SmpRowN * NC then SetLength(SmpG, Length(SmpSideRun) * NC);
    if Length(SmpSide) < SmpRowN * NC then SetLength(SmpSide, Length(SmpSideRun) * NC);
  end;
  if Length(SmpT) <= SmpN then SetLength(SmpT, 2 * SmpN + 4);
  if Length(SmpRow) < Length(SmpT) then SetLength(SmpRow, Length(SmpT));
  J := SmpN;
  while (J > 0) and (SmpT[J - 1] > S) do
  begin
    SmpT[J] := SmpT[J - 1];
    SmpRow[J] := SmpRow[J - 1];
    Dec(J);
  end;
  SmpT[J] := S;
  SmpRow[J] := R;
  SmpSideRun[R] := 0;
  if NC > 0 then Move(G^, SmpG[R * NC], NC * SizeOf(double));
  Inc(SmpN);
  if BandN > 0 then NoteBandPoints(S, G);
end;

{ The relations' values at point J of the step. }
function RowOf(J: integer): PDouble; inline;
begin
  Result := @SmpG[SmpRow[J] * Length(Cross)];
end;

{ The relations' sides at point J of the step (SideOf), computed once a search. }
function SidesAt(J: integer): PShortInt;
var
  NC, I, R: integer;
  T: double;
  G: PDouble;
begin
  NC := Length(Cross);
  R := SmpRow[J];
  Result := @SmpSide[R * NC];
  if SmpSideRun[R] = SideRun then exit;
  T := SmpT[J];
  G := @SmpG[R * NC];
  if BandN = 0 then
    for I := 0 to NC - 1 do Result[I] := PlainSide(CrossOp[I], G[I])
  else
    for I := 0 to NC - 1 do Result[I] := SideOf(I, T, G[I]);
  SmpSideRun[R] := SideRun;
end;

{ The first pair of neighbouring points (J, J + 1) between which a relation turns over; -1
  when none does. }
function FirstTurn: integer;
var
  J: integer;
begin
  if Length(Cross) > 0 then
    for J := 0 to SmpN - 2 do
      if CompareByte(SidesAt(J)^, SidesAt(J + 1)^, Length(Cross)) <> 0 then exit(J);
  Result := -1;
end;

var
  { The relation that last asked for a point between two others (MayTurnBetween, DipPoint), and
    whether the run has told that a step reached the most points it may be looked at. }
  AskedBy: integer = -1;
  CapTold: boolean = false;

{ The condition relation I belongs to, for a message: 'the WHEN condition ("<text>") of
  transition <path>' (the guard likewise; the text where the model has it). }
function ConditionText(I: integer): ansistring;
var
  Part: integer;
begin
  Part := Cross[I].Part;
  if Part = 0 then Result := 'the WHEN condition' else Result := 'the guard';
  if CrossTr[I].CondText[Part] <> '' then
    Result := Result + ' ("' + CrossTr[I].CondText[Part] + '")';
  Result := Result + ' of transition ' + CrossTr[I].Path;
end;

{ Tells once a run that the step from WatchPrevT to T was looked at in as many points as it may
  be (What: which) for the turns of relation I: a window of its condition narrower than the
  points there can have been passed over. }
procedure TellCap(I: integer; T: double; const What: ansistring);
begin
  if CapTold then exit;
  CapTold := true;
  if (I < 0) or (I >= Length(Cross)) then exit;
  WriteLn(StdErr, 'model: warning: the step from t=', FloatText(WatchPrevT), ' to t=',
          FloatText(T), ' was looked at in ', What, ' for the turns of ', ConditionText(I),
          ': a window of that condition there may have been passed over');
end;

{ ------------------------------------------------------------ bounds over pieces of a step }

const
  { The degrees of the polynomial the step's continuous extension is taken for: four first (the
    explicit method's extension is of degree four, and so is the multistep methods' history up
    to that order), twelve where that fit fails its check (the multistep methods' history is one
    polynomial of the method's order, at most twelve); the place in the step, of -1 .. 1, where
    the polynomial is checked against the extension, and how far off (relative to the values) it
    may be there. }
  FitLow = 4;
  FitHigh = 12;
  FitCheckAt = 0.3183098861837907;
  FitTolerance = 1e-9;
  { The pieces a relation's bound may be halved down to within a step, and the bounds a step
    may take in all, before the relation is looked at in points alone for the rest of it. }
  MaxBoundLeaves = 256;
  MaxBoundEvaluations = 200000;
  { The states of a relation in a step (BState). }
  bsSampled = 0;
  bsPending = 1;
  bsSettled = 2;
  { A bound's side (BoundSide) when the relation may turn over the piece. }
  BoundEither = 2;

var
  { 0 the bounds are switched off (QX_EVENT_BOUNDS=0, for side-by-side figures), 1 on, -1 not
    asked yet. }
  BoundsMode: integer = -1;
  { Each relation in the step searched: BState (bsSampled: looked at in points alone; bsPending:
    bounded, its pieces that may hold a turn in Pieces; bsSettled: its bound keeps its side over
    the step), and how many pieces no wider than EventTol it was given points for (BLeaves). }
  BState: array of byte;
  BLeaves: array of integer;
  { The pieces of the step over which a bounded relation may turn, not yet halved down to
    EventTol: a heap by their start, so that the earliest is halved first and a piece that
    begins after the first turn found costs nothing more. }
  PieceA, PieceB: array of double;
  PieceRel: array of integer;
  PieceN: integer = 0;
  { The relations in bsSampled among those of the step, and the bounds taken in the step. }
  BSampledN: integer = 0;
  BEvaluations: integer = 0;
  { The piece IvVar and IvTime are bounding. }
  BoundA, BoundB: double;
  { The relation whose bound is being computed under a frame that catches for many relations
    (StartBounds, LeafPoints), -1 between bounds: an exception raised while it is set is that
    relation's, any other goes on to the caller. A variable of the unit, so that the frame
    reads the value it had where the exception was raised. }
  Bounding: integer = -1;
  { The polynomial of the step's continuous extension: the step (FitT0 .. FitT1, its middle and
    half width), the values at the nodes of degree NodeDeg (NodeY, a row of NX + NZ a node) and
    at the check point (CheckY), taken for the step numbered FitStep (FitTaken; FitFailed when
    the extension gave no values); each component's coefficients in the step's place
    s = (t - middle) / half width, FitHigh + 1 of them a component (those past CoefDeg[P] zero),
    made for the step numbered CoefStep[P] (CoefBad: the check failed), and how far the
    polynomial may be off the extension (CoefWiden). }
  FitStep: integer = 0;
  FitTaken: integer = -1;
  FitFailed: boolean;
  NodeDeg: integer;
  FitT0, FitT1, FitMid, FitHalf: double;
  NodeY, CheckY, Coef, CoefWiden: array of double;
  CoefStep, CoefDeg: array of integer;
  CoefBad: array of boolean;
  { For each degree D of FitLow and FitHigh: the nodes (Chebyshev's, inside the step: the
    extension need not give values at its very ends), the inverse of their Vandermonde matrix,
    and the largest sum of the magnitudes of a row of it (how much the fit may multiply the
    roundings of the values). }
  FitNodes: array[0..FitHigh, 0..FitHigh] of double;
  FitInverse: array[0..FitHigh, 0..FitHigh, 0..FitHigh] of double;
  FitGain: array[0..FitHigh] of double;
  FitReady: boolean = false;

{ The nodes of degree D and the inverse of their Vandermonde matrix (Gauss-Jordan with partial
  pivoting). }
procedure MakeFitInverseOf(D: integer);
var
  A: array[0..FitHigh, 0..2 * FitHigh + 1] of double;
  I, J, K, P: integer;
  X, F: double;
begin
  for I := 0 to D do FitNodes[D, I] := Cos(Pi * (I + 0.5) / (D + 1));
  if not Odd(D) then FitNodes[D, D div 2] := 0;
  for I := 0 to D do
  begin
    X := 1;
    for J := 0 to D do
    begin
      A[I, J] := X;
      X := X * FitNodes[D, I];
      if I = J then A[I, D + 1 + J] := 1 else A[I, D + 1 + J] := 0;
    end;
  end;
  for K := 0 to D do
  begin
    P := K;
    for I := K + 1 to D do
      if Abs(A[I, K]) > Abs(A[P, K]) then P := I;
    if P <> K then
      for J := 0 to 2 * D + 1 do
      begin
        X := A[K, J]; A[K, J] := A[P, J]; A[P, J] := X;
      end;
    F := A[K, K];
    for J := 0 to 2 * D + 1 do A[K, J] := A[K, J] / F;
    for I := 0 to D do
      if I <> K then
      begin
        F := A[I, K];
        if F <> 0 then
          for J := 0 to 2 * D + 1 do A[I, J] := A[I, J] - F * A[K, J];
      end;
  end;
  { Row J of the inverse gives coefficient J from the values at the nodes. }
  FitGain[D] := 0;
  for J := 0 to D do
  begin
    X := 0;
    for I := 0 to D do
    begin
      FitInverse[D, J, I] := A[J, D + 1 + I];
      X := X + Abs(A[J, D + 1 + I]);
    end;
    FitGain[D] := Max(FitGain[D], X);
  end;
end;

procedure MakeFitInverse;
begin
  MakeFitInverseOf(FitLow);
  MakeFitInverseOf(FitHigh);
  FitReady := true;
end;

{ The values of the step's continuous extension at the nodes of degree D and the check point. }
procedure TakeNodes(D: integer);
var
  K, M: integer;
  T: double;
begin
  FitTaken := FitStep;
  FitFailed := true;
  if not FitReady then MakeFitInverse;
  M := NX + NZ;
  if Length(NodeY) < (FitHigh + 1) * M then SetLength(NodeY, (FitHigh + 1) * M);
  if Length(CheckY) < M then SetLength(CheckY, M);
  if Length(CoefStep) < M then
  begin
    SetLength(CoefStep, M);
    for K := 0 to M - 1 do CoefStep[K] := -1;
    SetLength(CoefDeg, M);
    SetLength(CoefBad, M);
    SetLength(CoefWiden, M);
    SetLength(Coef, (FitHigh + 1) * M);
  end;
  for K := 0 to D do
  begin
    T := FitMid + FitHalf * FitNodes[D, K];
    if DenseStatus(T) <> 0 then exit;
    Move(DenseY[0], NodeY[K * M], M * SizeOf(double));
  end;
  if DenseStatus(FitMid + FitHalf * FitCheckAt) <> 0 then exit;
  Move(DenseY[0], CheckY[0], M * SizeOf(double));
  NodeDeg := D;
  FitFailed := false;
end;

{ The coefficients of component P in the step from the nodes taken, checked against the
  extension; True when the check holds. }
function FitCoef(P: integer): boolean;
var
  M, D, J, K: integer;
  X, Scale, Sum, Err: double;
  C: PDouble;
begin
  M := NX + NZ;
  D := NodeDeg;
  C := @Coef[P * (FitHigh + 1)];
  Scale := Abs(CheckY[P]);
  for K := 0 to D do Scale := Max(Scale, Abs(NodeY[K * M + P]));
  for J := 0 to D do
  begin
    X := 0;
    for K := 0 to D do X := X + FitInverse[D, J, K] * NodeY[K * M + P];
    C[J] := X;
  end;
  X := C[D];
  for J := D - 1 downto 0 do X := X * FitCheckAt + C[J];
  Err := Abs(X - CheckY[P]);
  Sum := 0;
  for J := 0 to D do Sum := Sum + Abs(C[J]);
  CoefDeg[P] := D;
  Result := (Err <= FitTolerance * Scale) and Finite(Sum);
  { The roundings of the fit (those of the values as the fit multiplies them), of the shift to a
    piece and of the extension's own evaluation, and eight times what the check found. }
  CoefWiden[P] := 8 * Err + 64 * (D + 1) * 2.3e-16 * (Sum + Scale * FitGain[D] / FitGain[FitLow]);
end;

{ The coefficients of component P in the step: of degree four where they pass the check, else
  of degree twelve, from nodes of that degree taken for the whole step (a component fitted
  before keeps its own). }
procedure MakeCoef(P: integer);
begin
  CoefStep[P] := FitStep;
  CoefBad[P] := false;
  if FitCoef(P) then exit;
  if NodeDeg < FitHigh then
  begin
    TakeNodes(FitHigh);
    if not FitFailed and FitCoef(P) then exit;
  end;
  CoefBad[P] := true;
end;

{ The bound of integrated component P over the piece BoundA .. BoundB: the polynomial shifted to
  the piece's middle, its terms bounded by the piece's half width. }
function Enclosure(P: integer): TIv;
var
  Q: array[0..FitHigh] of double;
  SA, SB, C, R, RK, Rad, Mid: double;
  I, J, D: integer;
  A: PDouble;
begin
  if FitTaken <> FitStep then TakeNodes(FitLow);
  if FitFailed then
  begin
    IvUnknown := true;
    exit(IvWhole);
  end;
  if CoefStep[P] <> FitStep then MakeCoef(P);
  if CoefBad[P] or FitFailed then
  begin
    IvUnknown := true;
    exit(IvWhole);
  end;
  D := CoefDeg[P];
  A := @Coef[P * (FitHigh + 1)];
  SA := (BoundA - FitMid) / FitHalf;
  SB := (BoundB - FitMid) / FitHalf;
  SA := SA - 4.5e-16 * (1 + Abs(SA));
  SB := SB + 4.5e-16 * (1 + Abs(SB));
  C := (SA + SB) / 2;
  R := (SB - SA) / 2 * (1 + 4.5e-16);
  for I := 0 to D do Q[I] := A[I];
  for I := 0 to D - 1 do
    for J := D - 1 downto I do Q[J] := Q[J] + C * Q[J + 1];
  Rad := 0;
  RK := 1;
  for I := 1 to D do
  begin
    RK := RK * R;
    Rad := Rad + Abs(Q[I]) * RK;
  end;
  Rad := Rad * (1 + 1e-15) + CoefWiden[P];
  Mid := Q[0];
  Result := Iv(Mid - Rad, Mid + Rad);
end;

{ IvVar in a search: an integrated variable's enclosure over the piece, a parameter's value, an
  input over a link its source's bound; any other the whole line, unknown. }
function BoundVar(V: emPhaseVar): TIv;
var
  P, Depth: integer;
  S: PDouble;
begin
  Depth := 0;
  while V <> nil do
  begin
    P := PlaceOf(V);
    if P >= 0 then exit(Enclosure(P));
    if P = -1 then
    begin
      S := SlotOfVar(V);
      if S <> nil then exit(TIv(_Rd(S)));
      { A parameter of another type than real (an integer) is read from its value. }
      if (V.V <> nil) and VarIsNumeric(V.V.V) then exit(TIv(double(V.V.V)));
      break;
    end;
    if not (V is emInput) or (V._Src = nil) or (Depth >= 8) then break;
    V := V._Src;
    Inc(Depth);
  end;
  IvUnknown := true;
  Result := IvWhole;
end;

function BoundTime: TIv;
begin
  Result := Iv(BoundA, BoundB);
end;

{ Whether relation I can be bounded: a bound registered for it, or it compares reals of phase
  variables (bounded by theirs). }
function HasBound(I: integer): boolean; inline;
begin
  Result := Assigned(CrossB[I]) or (CrossLeft[I] <> nil);
end;

{ Whether relation I's bound is the difference of the bounds of the reals it compares, read from
  their places (CrossLeftAt, CrossRightAt): an integrated variable's enclosure, a parameter's
  value, or the number it is compared with. Its function, where one is registered, computes the
  same difference of the same bounds. }
function BoundByPlaces(I: integer): boolean; inline;
begin
  Result := (CrossLeft[I] <> nil) and (CrossLeftAt[I] >= -1) and
            ((CrossRight[I] = nil) or (CrossRightAt[I] >= -1));
end;

{ The bound of a real read from place At (as CrossLeftAt) or slot S. }
function PlaceBound(At: integer; S: PDouble): TIv; inline;
begin
  if At >= 0 then Result := Enclosure(At) else Result := TIv(_Rd(S));
end;

{ Relation I's bound over A .. B; False when it cannot be computed there. An exception of the
  bound is the caller's to catch (see Bounding). }
function BoundIn(I: integer; A, B: double; out V: TIv): boolean;
begin
  BoundA := A;
  BoundB := B;
  IvUnknown := false;
  Inc(BEvaluations);
  if BoundByPlaces(I) then
  begin
    V := PlaceBound(CrossLeftAt[I], CrossLeft[I]);
    if CrossRight[I] = nil then V := V - CrossValue[I]
    else V := V - PlaceBound(CrossRightAt[I], CrossRight[I]);
  end
  else if Assigned(CrossB[I]) then
    V := CrossB[I]()
  else
  begin
    V := IvVar(Cross[I].Left);
    if Cross[I].Right = nil then V := V - CrossValue[I] else V := V - IvVar(Cross[I].Right);
  end;
  Result := not IvUnknown and not IvIsNan(V.Lo) and not IvIsNan(V.Hi) and (V.Lo <= V.Hi);
end;

{ The side a relation of comparison Op keeps over a piece where its difference lies within V
  (as PlainSide), BoundEither where it may turn there. }
function BoundSide(Op: integer; const V: TIv): integer;
begin
  case Op of
    9: if V.Hi < 0 then Result := 1 else if V.Lo >= 0 then Result := 0 else Result := BoundEither;
    11: if V.Lo > 0 then Result := 1 else if V.Hi <= 0 then Result := 0 else Result := BoundEither;
    13: if V.Lo >= 0 then Result := 1 else if V.Hi < 0 then Result := 0 else Result := BoundEither;
    14: if V.Hi <= 0 then Result := 1 else if V.Lo > 0 then Result := 0 else Result := BoundEither;
  else
    if V.Lo > 0 then Result := 1
    else if V.Hi < 0 then Result := -1
    else if (V.Lo = 0) and (V.Hi = 0) then Result := 0
    else Result := BoundEither;
  end;
end;

{ Relation I's side over A .. B by its bound (as BoundSide); False when the bound cannot be
  computed there. Bounding names the relation while its bound is computed, for the frame around
  the caller's loop (an exception of the bound is that frame's to catch). }
function SideIn(I: integer; A, B: double; out Side: integer): boolean;
var
  V: TIv;
begin
  Bounding := I;
  Result := BoundIn(I, A, B, V);
  Bounding := -1;
  if Result then Side := BoundSide(CrossOp[I], V);
end;

{ Tells once a run, for the condition relation I belongs to, that a relation of it is watched
  in points of the step alone. A place where a formula changes form is not told: the relations
  of the condition's comparisons hold its windows. }
procedure TellSampled(I: integer);
var
  Part: integer;
begin
  if BoundsMode = 0 then exit;
  if CrossOp[I] = 0 then exit;
  Part := Cross[I].Part;
  if CrossTr[I].SamplingTold[Part] then exit;
  CrossTr[I].SamplingTold[Part] := true;
  WriteLn(StdErr, 'model: note: ', ConditionText(I), ' is watched by sampling only: a window ',
          'of it narrower than the points of a step can be missed');
end;

{ Relation I looked at in points alone for the rest of the step. }
procedure ToSampled(I: integer);
begin
  if BState[I] <> bsSampled then Inc(BSampledN);
  BState[I] := bsSampled;
end;

{ Piece A .. B of relation I into the heap of pieces. }
procedure PushPiece(I: integer; A, B: double);
var
  K, P: integer;
begin
  if Length(PieceA) <= PieceN then
  begin
    SetLength(PieceA, 2 * PieceN + 16);
    SetLength(PieceB, Length(PieceA));
    SetLength(PieceRel, Length(PieceA));
  end;
  K := PieceN;
  Inc(PieceN);
  while K > 0 do
  begin
    P := (K - 1) div 2;
    if PieceA[P] <= A then break;
    PieceA[K] := PieceA[P]; PieceB[K] := PieceB[P]; PieceRel[K] := PieceRel[P];
    K := P;
  end;
  PieceA[K] := A; PieceB[K] := B; PieceRel[K] := I;
end;

{ The earliest piece taken out of the heap. }
procedure PopPiece(out I: integer; out A, B: double);
var
  K, C: integer;
  LA, LB: double;
  LR: integer;
begin
  I := PieceRel[0]; A := PieceA[0]; B := PieceB[0];
  Dec(PieceN);
  if PieceN = 0 then exit;
  LA := PieceA[PieceN]; LB := PieceB[PieceN]; LR := PieceRel[PieceN];
  K := 0;
  repeat
    C := 2 * K + 1;
    if C >= PieceN then break;
    if (C + 1 < PieceN) and (PieceA[C + 1] < PieceA[C]) then Inc(C);
    if PieceA[C] >= LA then break;
    PieceA[K] := PieceA[C]; PieceB[K] := PieceB[C]; PieceRel[K] := PieceRel[C];
    K := C;
  until false;
  PieceA[K] := LA; PieceB[K] := LB; PieceRel[K] := LR;
end;

{ The bounds of the step from WatchPrevT to TEnd: each relation that can be bounded is bounded
  over the whole step (one bound: a relation that keeps its side there is settled), and the step
  of one that may turn becomes its first piece. The others are looked at in points alone
  (BSampledN of them). }
procedure StartBounds(TEnd: double);
var
  NC, I, Next, Side: integer;
  Mask: TFPUExceptionMask;
begin
  NC := Length(Cross);
  if Length(BState) < NC then
  begin
    SetLength(BState, NC);
    SetLength(BLeaves, NC);
  end;
  if NC > 0 then FillChar(BState[0], NC, bsSampled);
  BSampledN := NC;
  PieceN := 0;
  if BoundsMode < 0 then
    if GetEnvironmentVariable('QX_EVENT_BOUNDS') = '0' then BoundsMode := 0 else BoundsMode := 1;
  if BoundsMode = 0 then exit;
  Inc(FitStep);
  FitT0 := WatchPrevT;
  FitT1 := TEnd;
  FitMid := WatchPrevT + (TEnd - WatchPrevT) / 2;
  FitHalf := (TEnd - WatchPrevT) / 2;
  BEvaluations := 0;
  BSampledN := 0;
  Mask := GetExceptionMask;
  SetExceptionMask(AllFPU);
  try
    { One frame for all the relations: a relation whose bound raises is taken as one whose bound
      cannot be computed, and the relations after it are bounded on. }
    Next := 0;
    while Next < NC do
      try
        for I := Next to NC - 1 do
        begin
          Next := I + 1;
          BLeaves[I] := 0;
          if not HasBound(I) then
            TellSampled(I)
          else if (CrossBand[I] <= 0) and (FitHalf > 0) then
          begin
            if not SideIn(I, WatchPrevT, TEnd, Side) then
              TellSampled(I)
            else if Side = BoundEither then
            begin
              BState[I] := bsPending;
              PushPiece(I, WatchPrevT, TEnd);
            end
            else
              BState[I] := bsSettled;
          end;
          if BState[I] = bsSampled then Inc(BSampledN);
        end;
      except
        on E: Exception do
        begin
          if Bounding < 0 then raise;
          TellSampled(Bounding);
          Inc(BSampledN);
          Next := Bounding + 1;
          Bounding := -1;
        end;
      end;
  finally
    ClearExceptions(false);
    SetExceptionMask(Mask);
  end;
  { The points read the relations not settled alone. }
  if Length(ActiveIdx) < NC then SetLength(ActiveIdx, NC);
  ActiveN := 0;
  for I := 0 to NC - 1 do
    if BState[I] <> bsSettled then
    begin
      ActiveIdx[ActiveN] := I;
      Inc(ActiveN);
    end;
  ActiveOnly := ActiveN < NC;
end;

{ Point S of the step with the relations' values, unless it is one already. }
function PointAt(S: double; G: PDouble): boolean;
var
  Lo, Hi, Mid: integer;
begin
  Result := true;
  Lo := 0;
  Hi := SmpN;
  while Lo < Hi do
  begin
    Mid := (Lo + Hi) div 2;
    if SmpT[Mid] < S then Lo := Mid + 1 else Hi := Mid;
  end;
  if (Lo < SmpN) and (SmpT[Lo] = S) then exit;
  if not CrossAt(S, G) then exit(false);
  AddPoint(S, G);
end;

{ The pieces of the bounded relations that may hold a turn and begin before Limit are halved, the
  earliest first, keeping the halves that may still hold one, down to EventTol; the first such
  piece becomes points of the step (its two ends). 1 when points were added (the first turn may
  have moved earlier), 0 when no piece begins before Limit, -1 a value could not be computed. }
function LeafPoints(Limit, TEnd: double; G: PDouble): integer;
var
  I, Side, H, K: integer;
  A, B, M: double;
  Mask: TFPUExceptionMask;
  Ends, HalfA, HalfB: array[0..1] of double;
begin
  Result := 0;
  if PieceN = 0 then exit;
  Mask := GetExceptionMask;
  SetExceptionMask(AllFPU);
  try
    { One frame for all the pieces: a relation whose bound raises is looked at in points alone
      for the rest of the step, and the pieces are halved on. }
    repeat
      try
        while (PieceN > 0) and (PieceA[0] < Limit) do
        begin
          PopPiece(I, A, B);
          if BState[I] <> bsPending then continue;
          M := A + (B - A) / 2;
          if (B - A <= EventTol) or not ((M > A) and (M < B)) then
          begin
            Inc(BLeaves[I]);
            if BLeaves[I] > MaxBoundLeaves then
            begin
              TellCap(I, TEnd, 'the most pieces a bound may be halved down to (' +
                      IntToStr(MaxBoundLeaves) + ')');
              ToSampled(I);
              continue;
            end;
            Ends[0] := A;
            Ends[1] := B;
            Result := 1;
            break;
          end;
          if BEvaluations >= MaxBoundEvaluations then
          begin
            TellCap(I, TEnd, 'the most bounds a step may take (' +
                    IntToStr(MaxBoundEvaluations) + ')');
            for H := 0 to PieceN - 1 do ToSampled(PieceRel[H]);
            ToSampled(I);
            PieceN := 0;
            break;
          end;
          { The later half first into the heap: a tie of starts takes the earlier piece out. }
          HalfA[0] := M;
          HalfB[0] := B;
          HalfA[1] := A;
          HalfB[1] := M;
          for K := 0 to 1 do
          begin
            if not SideIn(I, HalfA[K], HalfB[K], Side) then
            begin
              TellSampled(I);
              ToSampled(I);
              break;
            end;
            if Side = BoundEither then PushPiece(I, HalfA[K], HalfB[K]);
          end;
        end;
        break;
      except
        on E: Exception do
        begin
          if Bounding < 0 then raise;
          TellSampled(Bounding);
          ToSampled(Bounding);
          Bounding := -1;
        end;
      end;
    until false;
  finally
    ClearExceptions(false);
    SetExceptionMask(Mask);
  end;
  if Result = 1 then
    if not PointAt(Ends[0], G) or not PointAt(Ends[1], G) then Result := -1;
end;

{ A point where a relation may turn over and back between points Lo..Hi that all give it the
  same side: the lowest point of the parabola through three neighbouring points, when it dips
  towards zero. Returns a time strictly between the points, before Limit and away from the
  points (EventTol), or NaN for none. }
function DipPoint(Lo, Hi: integer; Limit: double): double;
var
  NC, I, J: integer;
  TA, TB, TC, FA, FB, FC, S, D1, D2, C2, TV, FV, Low, WAB, WBC, WAC: double;
  GA, GB, GC: PDouble;
begin
  Result := NaN;
  NC := Length(Cross);
  for J := Lo to Hi - 2 do
  begin
    TA := SmpT[J]; TB := SmpT[J + 1]; TC := SmpT[J + 2];
    WAB := TB - TA; WBC := TC - TB; WAC := TC - TA;
    GA := RowOf(J); GB := RowOf(J + 1); GC := RowOf(J + 2);
    for I := 0 to NC - 1 do
    begin
      if BState[I] <> bsSampled then continue;
      FA := GA[I]; FB := GB[I]; FC := GC[I];
      { A relation must lie on one side of zero at all three points: most lie far from it. }
      if FB > 0 then
      begin
        if (FA <= 0) or (FC <= 0) then continue;
        S := 1;
      end
      else if FB < 0 then
      begin
        if (FA >= 0) or (FC >= 0) then continue;
        S := -1;
      end
      else
        continue;
      FA := S * FA; FB := S * FB; FC := S * FC;
      D1 := (FB - FA) / WAB;
      D2 := (FC - FB) / WBC;
      C2 := (D2 - D1) / WAC;
      if not (C2 > 0) then continue;
      TV := (TA + TB) / 2 - D1 / (2 * C2);
      if not ((TV > TA + EventTol / 2) and (TV < TC - EventTol / 2) and (TV < Limit) and
              (Abs(TV - TB) > EventTol / 2)) then continue;
      FV := FA + D1 * (TV - TA) + C2 * (TV - TA) * (TV - TB);
      Low := Min(FA, Min(FB, FC));
      if FV < Low / 2 then
      begin
        AskedBy := I;
        exit(TV);
      end;
    end;
  end;
end;

{ The output times strictly inside the step from WatchPrevT to TEnd become points of it, so
  that no row shows a relation on a side it has not turned to. False when a value cannot be
  computed. }
function AddRowPoints(TEnd: double; G: PDouble): boolean;
var
  K: integer;
  S: double;
begin
  Result := true;
  if OutputsDone then exit;
  K := OutIndex;
  repeat
    S := OutTime(K);
    if S >= TEnd then break;
    if S > WatchPrevT then
    begin
      if not CrossAt(S, G) then exit(false);
      AddPoint(S, G);
    end;
    if S >= EndTime then break;
    Inc(K);
  until false;
end;

{ Whether a relation may turn over and back between the neighbouring points J and J + 1 of the
  step, where it has the same side: its distance from zero at the two is less than RateSafety
  times what it moves between them at the fastest rate it shows from point J - 1 to J + 2. }
function MayTurnBetween(J: integer): boolean;
var
  NC, I, K, KLo, NK: integer;
  GA, GB, Rate, W, X: double;
  SA, SB, PA, PB: PShortInt;
  GJ, GJ1: PDouble;
  { The rows of the points J - 1 .. J + 2 that exist, and the widths between them. }
  Rows: array[0..3] of PDouble;
  Widths: array[0..2] of double;
begin
  Result := false;
  NC := Length(Cross);
  W := SmpT[J + 1] - SmpT[J];
  SA := SidesAt(J);
  SB := SidesAt(J + 1);
  GJ := RowOf(J);
  GJ1 := RowOf(J + 1);
  KLo := Max(0, J - 1);
  NK := Min(SmpN - 2, J + 1) - KLo + 1;
  for K := 0 to NK do Rows[K] := RowOf(KLo + K);
  for K := 0 to NK - 1 do Widths[K] := SmpT[KLo + K + 1] - SmpT[KLo + K];
  PA := SA;
  PB := SB;
  for I := 0 to NC - 1 do
  begin
    if (PA[I] <> PB[I]) or (BState[I] <> bsSampled) then continue;
    GA := GJ[I];
    GB := GJ1[I];
    { Both on one side of zero: a turn and back must cross it twice. }
    if not (((GA > 0) and (GB > 0)) or ((GA < 0) and (GB < 0))) then continue;
    Rate := 0;
    for K := 0 to NK - 1 do
    begin
      X := Abs(Rows[K + 1][I] - Rows[K][I]) / Widths[K];
      if not (Rate > X) then Rate := X;
    end;
    if Abs(GA) + Abs(GB) < RateSafety * Rate * W then
    begin
      AskedBy := I;
      exit(true);
    end;
  end;
end;

{ Adds the middle of each pair of neighbouring points of the step between which a relation
  may turn over and back (MayTurnBetween), again and again, until no pair asks for one, the
  pairs are closer than RateFinest of the step, or MaxRatePoints were added: the points grow
  with how fast a relation moves against its distance from zero, as a cam's condition that
  holds for a moment of a long step asks. False when a value cannot be computed. }
function AddRatePoints(G: PDouble): boolean;
var
  J, Added: integer;
  Finest, S: double;
  More: boolean;
begin
  Result := true;
  Added := 0;
  Finest := Max(EventTol, RateFinest * (SmpT[SmpN - 1] - SmpT[0]));
  repeat
    More := false;
    J := 0;
    while (J < SmpN - 1) and (Added < MaxRatePoints) do
    begin
      S := SmpT[J] + (SmpT[J + 1] - SmpT[J]) / 2;
      if (SmpT[J + 1] - SmpT[J] > Finest) and (S > SmpT[J]) and (S < SmpT[J + 1]) and
         MayTurnBetween(J) then
      begin
        if not CrossAt(S, G) then exit(false);
        AddPoint(S, G);
        Inc(Added);
        More := true;
        Inc(J, 2);
      end
      else
        Inc(J);
    end;
  until not More or (Added >= MaxRatePoints);
  if More and (Added >= MaxRatePoints) then
    TellCap(AskedBy, SmpT[SmpN - 1], 'the most points a relation moving fast may ask for (' +
            IntToStr(MaxRatePoints) + ')');
end;

{ Narrows the turn of relation I between the points J and J + 1 of the step, to EventTol by the
  Illinois form of the false position. Every point valued on the way joins the points of the
  step, so that another relation turning over and back between J and J + 1 (a brief window
  beside the turn) is seen there as a turn of its own. False when a value cannot be computed. }
function LocateTurn(I, J: integer): boolean;
var
  Side, Count, LSide: integer;
  L, R, FL, FR, S, Width, Before: double;
  GS: PDouble;
  Probed: boolean;
begin
  Result := true;
  Probed := false;
  if Length(LocateValues) < Length(Cross) then SetLength(LocateValues, Length(Cross));
  GS := @LocateValues[0];
  L := SmpT[J];
  R := SmpT[J + 1];
  FL := RowOf(J)[I];
  FR := RowOf(J + 1)[I];
  LSide := SideOf(I, L, FL);
  Side := 0;
  Count := 0;
  Before := R - L;
  while R - L > EventTol do
  begin
    Width := R - L;
    Inc(Count);
    { A relation whose value at the bracket's right end is zero turns there, as a rule (a
      clock reaching its mark, a false position landing on the root): the point half the
      tolerance before it is tried once, which ends the search if it lies on the other side,
      rather than halving the bracket down to the tolerance. }
    if (FR = 0) and not Probed then
    begin
      S := R - EventTol / 2;
      Probed := true;
    end
    { Every third try the bracket must have halved, else it is halved. }
    else if (Count mod 3 = 0) and (Width > Before / 2) then
      S := L + Width / 2
    else if (FL * FR < 0) then
      S := R - FR * (R - L) / (FR - FL)
    else
      S := L + Width / 2;
    if Count mod 3 = 0 then Before := Width;
    if not ((S > L) and (S < R)) then S := L + Width / 2;
    if not ((S > L) and (S < R)) then break;
    if not CrossAt(S, GS) then exit(false);
    AddPoint(S, GS);
    if SideOf(I, S, GS[I]) <> LSide then
    begin
      R := S;
      FR := GS[I];
      if Side = 1 then FL := FL / 2;
      Side := 1;
    end
    else
    begin
      L := S;
      FL := GS[I];
      if Side = -1 then FR := FR / 2;
      Side := -1;
    end;
  end;
end;

{ Whether a watched transition holds at Now, the turn between points J and J + 1 of the step:
  one whose relation turns there, or an Unfollowed one. A followed transition none of whose
  relations turns there holds as it did before the turn, which was not at all. }
function TurnHolds(Now: double; J: integer): boolean;
var
  I: integer;
  SL, SR: PShortInt;
begin
  if UnfollowedHold(Now) then exit(true);
  SL := SidesAt(J);
  SR := SidesAt(J + 1);
  for I := 0 to High(Cross) do
    if (SL[I] <> SR[I]) and CrossTr[I].IsFollowed and TransitionHolds(CrossTr[I], Now) then
      exit(true);
  Result := false;
end;

{ Looks inside the step just accepted, from WatchPrevT to TEnd (the model's values there put
  in already), for the first point where a watched relation turns over and a watched transition
  then holds: every relation is followed on the step's continuous extension, at its ends and
  middle and where a parabola through neighbouring points dips towards zero (a relation true
  only briefly); the earliest turn is located to EventTol and the transitions are asked there.
  A relation = or <> whose difference passes zero there counts as equal at that point (its
  transition is told so); after the instant its sign is not told until the difference leaves
  the size it had at the point, so that the same passing is not found again;
  the step's first point past that size, or past zero again, ends the band.
  A turn after which no transition holds is passed and the search goes on from it. Result: 1
  found (WatchT and WatchY the point, on the side where the relation turned), 0 none (then
  CrossStart holds the values at TEnd), -1 the relations could not be followed in this step. }
function FindCrossing(TEnd: double): integer;
var
  NC, I, J, K, Points, Turns: integer;
  Best, TV: double;
  GEnd, GT, GL, GBest: PDouble;
  SL, SR: PShortInt;
  OK, AnyMet, ZeroStart: boolean;
begin
  NC := Length(Cross);
  ActiveOnly := false;
  if Length(EndValues) < NC then SetLength(EndValues, NC);
  if Length(PointValues) < NC then SetLength(PointValues, NC);
  GEnd := @EndValues[0];
  GT := @PointValues[0];
  OK := CrossValues(TEnd, nil, GEnd);
  if not OK or not CrossStartOK or (TEnd <= WatchPrevT) then
  begin
    CrossStartOK := OK;
    if OK then for K := 0 to NC - 1 do CrossStart[K] := GEnd[K];
    if OK and (TEnd <= WatchPrevT) then exit(0);
    exit(-1);
  end;
  SmpN := 0;
  ZeroStart := StartBands(GEnd);
  if (BandN > 0) and (TEnd - WatchPrevT > 2 * EventTol) then
    if not NoteReturns(GT) then exit(-1);
  AddPoint(WatchPrevT, @CrossStart[0]);
  AddPoint(TEnd, GEnd);
  { A relation in its band exactly at zero where the step starts: its value EventTol after the
    start shows which way it leaves zero, so that the sign of a point the relation reaches
    after going out and coming back is not taken for the side it left to. That time ends the
    band without being a point of the step (a relation moving away from zero would draw the
    points that look for a brief window towards it). }
  if ZeroStart and (TEnd - WatchPrevT > 2 * EventTol) then
  begin
    if not CrossAt(WatchPrevT + EventTol, GT) then exit(-1);
    NoteBandPoints(WatchPrevT + EventTol, GT);
  end;
  { The relations that can be bounded are bounded over the step; the others are looked at in
    its middle too, and where they move fast against their distance from zero. }
  StartBounds(TEnd);
  if (TEnd - WatchPrevT > 2 * EventTol) and (BSampledN > 0) then
  begin
    if not CrossAt(WatchPrevT + (TEnd - WatchPrevT) / 2, GT) then exit(-1);
    AddPoint(WatchPrevT + (TEnd - WatchPrevT) / 2, GT);
  end;
  if not AddRowPoints(TEnd, GT) then exit(-1);
  if (BSampledN > 0) and not AddRatePoints(GT) then exit(-1);
  Points := 0;
  Turns := 0;
  Result := 0;

  repeat
    J := FirstTurn;
    { The pieces of the bounded relations that may hold a turn before it become points first:
      a turn is taken only once every bounded relation has points wherever it may turn before. }
    if J >= 0 then TV := SmpT[J + 1] else TV := TEnd;
    case LeafPoints(TV, TEnd, GT) of
      -1: exit(-1);
      1: continue;
    end;
    { A relation that turns over and back between points before the first turn. }
    if BSampledN = 0 then
    else if Points < MaxStepPoints then
    begin
      if J >= 0 then TV := DipPoint(0, Min(J + 2, SmpN - 1), SmpT[J + 1])
      else TV := DipPoint(0, SmpN - 1, TEnd);
      if not IsNan(TV) then
      begin
        if not CrossAt(TV, GT) then exit(-1);
        AddPoint(TV, GT);
        Inc(Points);
        continue;
      end;
    end
    else if not CapTold then
    begin
      if J >= 0 then TV := DipPoint(0, Min(J + 2, SmpN - 1), SmpT[J + 1])
      else TV := DipPoint(0, SmpN - 1, TEnd);
      if not IsNan(TV) then
        TellCap(AskedBy, TEnd, 'the most points where a relation dips towards zero (' +
                IntToStr(MaxStepPoints) + ')');
    end;
    if J < 0 then break;
    { The earliest turn, between points J and J + 1: narrowed first, then looked at again (a
      point valued on the way may show an earlier turn). }
    TV := SmpT[J] + (SmpT[J + 1] - SmpT[J]) / 2;
    if (SmpT[J + 1] - SmpT[J] > EventTol) and (TV > SmpT[J]) and (TV < SmpT[J + 1]) then
    begin
      Inc(Turns);
      SL := SidesAt(J);
      SR := SidesAt(J + 1);
      for I := 0 to NC - 1 do
        if SL[I] <> SR[I] then
        begin
          if Turns > 4 * MaxStepPoints then
          begin
            TellCap(I, TEnd, 'the most turns a step may locate (' +
                    IntToStr(4 * MaxStepPoints) + ')');
            exit(-1);
          end;
          if not LocateTurn(I, J) then exit(-1);
          break;
        end;
      continue;
    end;
    Best := SmpT[J + 1];
    { The values at the two points of the turn, in their rows until a point is added. }
    GL := RowOf(J);
    GBest := RowOf(J + 1);
    { The relations = and <> whose difference passed zero between the two points are equal
      at the turn. }
    AnyMet := false;
    SL := SidesAt(J);
    SR := SidesAt(J + 1);
    for I := 0 to NC - 1 do
      if (CrossOp[I] = 10) or (CrossOp[I] = 12) then
      begin
        if (SL[I] <> SR[I]) and (SL[I] <> 0) then
        begin
          CrossTr[I].Crossings[CrossSlot[I]].Met := true;
          SetLength(MetOwners, Length(MetOwners) + 1);
          MetOwners[High(MetOwners)] := CrossTr[I];
          AnyMet := true;
        end;
      end;
    { The transitions at the turn. }
    if DenseStatus(Best) <> 0 then exit(-1);
    Assign(Best, @DenseY[0]);
    if TurnHolds(Best, J) then
    begin
      WatchT := Best;
      for K := 0 to NX + NZ - 1 do WatchY[K] := DenseY[K];
      EndBands(Best);
      { Only a relation = or <> is told it is met. One that met zero again unseen (both points
        of its turn on the side it started on, see NoteReturns) lies past zero by its distance
        at the located point, not by what it moved between the two: that is its band. }
      for I := 0 to NC - 1 do
        if ((CrossOp[I] = 10) or (CrossOp[I] = 12)) and
           CrossTr[I].Crossings[CrossSlot[I]].Met then
        begin
          if (I < Length(CrossReturn)) and CrossReturn[I] and (Sign(GL[I]) = Sign(GBest[I])) then
            SetBand(I, Abs(GBest[I]))
          else
            SetBand(I, 2 * Max(Abs(GL[I]), Abs(GBest[I])));
        end;
      ListBands;
      ModelAtWatch := true;
      exit(1);
    end;
    if AnyMet then ClearMetOwners;
    { No transition holds after the turn: on from it. }
    K := J + 1;
    if Length(SmpFree) < SmpFreeN + K then SetLength(SmpFree, 2 * (SmpFreeN + K));
    for I := 0 to K - 1 do SmpFree[SmpFreeN + I] := SmpRow[I];
    Inc(SmpFreeN, K);
    for I := K to SmpN - 1 do
    begin
      SmpT[I - K] := SmpT[I];
      SmpRow[I - K] := SmpRow[I];
    end;
    SmpN := SmpN - K;
    Inc(Turns);
    if Turns > 4 * MaxStepPoints then
    begin
      TellCap(AskedBy, TEnd, 'the most turns a step may locate (' +
              IntToStr(4 * MaxStepPoints) + ')');
      exit(-1);
    end;
  until false;
  for K := 0 to NC - 1 do CrossStart[K] := GEnd[K];
  EndBands(TEnd);
end;

procedure Watch(n: PInt32; t, yy: PDouble; flag: PInt32); cdecl;
var
  K: integer;
  Hit, RunsModel, Located: boolean;
  Found: integer;
begin
  Inc(Steps);
  ShowProgress(t^);
  if t^ > LastAcceptedT then LastStep := t^ - LastAcceptedT;
  LastAcceptedT := t^;
  { The integrator accepted a step: a failure of an earlier trial was passed round. }
  TrialFailed := false;
  if not AnyWatched and not DenseRows then exit;
  Hit := false;
  { Rows of integrated values alone run no model code: they stay in the library's mode. }
  RunsModel := AnyWatched or RowsNeedModel;
  if RunsModel then ModelFPUOn;
  try
    Located := false;
    if AnyWatched then
    begin
      Assign(t^, yy);
      { A transition followed by its relations can only come to hold where one of them turns
        over (FindCrossing); the others are asked at the step's end. }
      if CrossOn then Hit := UnfollowedHold(t^) else Hit := WatchedHolds(t^);
      { Relations that turn over inside the step come first; a transition that holds at the
        step's end without any (a condition that is not a comparison of numbers) is located
        on the transitions themselves. }
      if CrossOn then
      begin
        Found := FindCrossing(t^);
        if Found = 1 then
        begin
          Hit := true;
          Located := true;
        end
        else if Found = -1 then
        begin
          { The relations could not be followed in this step: every transition is asked. }
          Assign(t^, yy);
          Hit := WatchedHolds(t^);
        end;
      end;
    end;
    if DenseRows then
      if Hit then
      begin
        if not Located then LocateInStep(t^, yy);
        WatchLocated := true;
        DenseRowsUpTo(WatchT, false, t^, yy);
      end
      else
        DenseRowsUpTo(t^, true, t^, yy);
    TellDenseFrom;
  except
    on E: Exception do
    begin
      NoteCallbackError(E);
      flag^ := 1;
      ModelFPUOff;
      exit;
    end;
  end;
  if RunsModel then ModelFPUOff;
  if Hit then
  begin
    WatchHit := true;
    if not WatchLocated then
    begin
      WatchT := t^;
      for K := 0 to NX + NZ - 1 do WatchY[K] := yy[K];
    end;
    flag^ := 1;
  end
  else if AnyWatched then
  begin
    WatchPrevT := t^;
    for K := 0 to NX + NZ - 1 do WatchPrevY[K] := yy[K];
  end;
end;

initialization
  IvVarHook := BoundVar;
  IvTimeHook := BoundTime;
end.
