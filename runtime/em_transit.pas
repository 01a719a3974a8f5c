{ The transitions of the behaviour charts: their conditions, firing them at an instant in
  rounds, and the watch on firings that pile up. }
{$OPTIMIZATION ON}
unit em_transit;
{$mode delphi}
interface

uses SysUtils, Math,
     em_glob, em_basic, em_value, em_var, em_behav, qx_pdf,
     em_simstate, em_simerr, em_structure, em_eval, em_algebraic;

function WatchedHolds(Now: double): boolean;
function TransitionHolds(T: emTransition; Now: double): boolean;
function ProcessInstant(Now: double): boolean;
{ Whether T's conditions are followed by its relations alone (IsFollowed) and nothing else
  decides its firing (no signal, no AFTER delay): its conditions are then a function of the
  sides its relations lie on. }
function BySidesAlone(T: emTransition): boolean; inline;
{ Whether G is a number the sides of a relation can be told by: not infinite, not NaN. }
function Finite(G: double): boolean; inline;

implementation

uses em_events;

{ Where a text of chart C is written, for the end of a message: ' (in "<text>", chart <name>
  of class <class>)'; '' for no text. }
function WrittenInChart(C: emElement; const Text: ansistring): ansistring;
begin
  if Text = '' then exit('');
  Result := ' (in "' + Text + '"';
  if C <> nil then
  begin
    Result := Result + ', chart ' + C._Id;
    if C._Dev <> nil then Result := Result + ' of class ' + DeviceClassText(C._Dev);
  end;
  Result := Result + ')';
end;

{ The condition F of T, Part 0 its WHEN condition and 1 its guard; a failure names the
  condition as written. }
function CallCondition(T: emTransition; F: TBoolFunc; const What: ansistring;
  Part: integer): boolean;
begin
  Inc(ConditionsAsked);
  try
    Result := F();
  except
    on E: emRunError do raise;
    on E: Exception do
      raise emRunError.CreateAt(What + ' of transition ' + T.Path, ModelTime,
                                E.Message + WrittenInChart(T._Dev, T.CondText[Part]));
  end;
end;

function Enabled(T: emTransition; Now: double): boolean;
begin
  Result := false;
  if T.SE <> nil then
  begin
    if not (T.SE.V is emSignal) or not boolean(T.SE.V._V) or
       (emSignal(T.SE.V).Serial = T.Consumed) then exit;
  end;
  if Assigned(T.TE) and (Now < T.Deadline - 1e-12 * Max(1.0, Abs(Now))) and
     not ((Now >= EndTime) and (T.Deadline - Now <= EventTol)) then exit;
  if Assigned(T.CE) and not CallCondition(T, T.CE, 'WHEN condition', 0) then exit;
  if Assigned(T.GP) and not CallCondition(T, T.GP, 'guard', 1) then exit;
  Result := true;
end;

function BySidesAlone(T: emTransition): boolean;
begin
  Result := (T.SE = nil) and not Assigned(T.TE) and T.IsFollowed;
end;

function Finite(G: double): boolean;
begin
  Result := (PQWord(@G)^ and $7FF0000000000000) <> $7FF0000000000000;
end;

{ Whether T's relations lie now on the sides they had when its conditions were last asked and
  did not hold (QuietKnown), so that they cannot hold now either. A relation that cannot be
  computed (an error, or no finite number) says no. }
function StillQuiet(T: emTransition): boolean;
var
  K: integer;
  G: double;
begin
  Result := false;
  { Known only for a transition told by its sides alone (NoteQuiet). }
  if not T.QuietKnown then exit;
  try
    for K := 0 to High(T.Crossings) do
    begin
      G := CrossingValue(T.Crossings[K]);
      if not Finite(G) or (RelationSide(T.Crossings[K].Op, G) <> T.Crossings[K].QuietSide) then
        exit;
    end;
  except
    on E: Exception do exit(false);
  end;
  Result := true;
end;

{ Notes the sides T's relations lie on now, its conditions having been asked and not holding. }
procedure NoteQuiet(T: emTransition);
var
  K: integer;
  G: double;
begin
  T.QuietKnown := false;
  if not BySidesAlone(T) then exit;
  try
    for K := 0 to High(T.Crossings) do
    begin
      G := CrossingValue(T.Crossings[K]);
      if not Finite(G) then exit;
      T.Crossings[K].QuietSide := RelationSide(T.Crossings[K].Op, G);
    end;
  except
    on E: Exception do exit;
  end;
  T.QuietKnown := true;
end;

{ Whether T is enabled at an instant, as Enabled; a transition whose relations have not turned
  since its conditions last did not hold is not asked again (StillQuiet). }
function EnabledAtInstant(T: emTransition; Now: double): boolean;
begin
  if StillQuiet(T) then exit(false);
  Result := Enabled(T, Now);
  if not Result then NoteQuiet(T);
end;

{ True when a watched transition of a current node is enabled now. }
function WatchedEnabled(Now: double): boolean;
var
  K, J: integer;
  C: emBChart;
  T: emTransition;
begin
  Result := false;
  for K := 0 to ActiveCharts.Count - 1 do
  begin
    C := emBChart(ActiveCharts[K]);
    if C.Current = nil then continue;
    for J := 0 to C.Current.OutTr.Count - 1 do
    begin
      T := emTransition(C.Current.OutTr[J]);
      if T.IsWatched and Enabled(T, Now) then
        exit(true);
    end;
  end;
end;

{ Whether transition T holds at Now, for locating events: a condition that fails counts as
  holding, so the failure is raised at the instant located for it. }
function TransitionHolds(T: emTransition; Now: double): boolean;
begin
  try
    Result := Enabled(T, Now);
  except
    on E: Exception do Result := true;
  end;
end;

{ WatchedEnabled for locating events: a condition that fails counts as holding, so the failure
  is raised at the instant located for it. }
function WatchedHolds(Now: double): boolean;
begin
  try
    Result := WatchedEnabled(Now);
  except
    on E: Exception do Result := true;
  end;
end;

{ The message of a failure E in the actions of chart C: E's own, with the statement under way as
  written. }
function ActionFailure(E: Exception; C: emElement): ansistring;
begin
  Result := E.Message + WrittenInChart(C, ActionText);
  ActionText := '';
end;

{ Raises the failure E of What in element El (the element's path after What), in the actions
  of chart C. The texts are made here, so that the routines that run the actions hold no
  strings of their own and need no frame to release them. }
procedure ActionError(E: Exception; const What: ansistring; El, C: emElement);
begin
  raise emRunError.CreateAt(What + ' ' + El.Path, ModelTime, ActionFailure(E, C));
end;

{ ActionText := '', left alone when it is empty already (most models set no texts). }
procedure ClearActionText; inline;
begin
  if Pointer(ActionText) <> nil then ActionText := '';
end;

procedure RunActions(P: TProcObj; const What: ansistring; El: emElement);
begin
  if not Assigned(P) then exit;
  ClearActionText;
  try
    P();
  except
    on E: emRunError do raise;
    on E: Exception do ActionError(E, What, El, El._Dev);
  end;
  ClearActionText;
end;

var
  { The node being entered (EnterNode), nil outside an entry: a failure of the entry is told
    as one by ProcessInstant, so that each entry goes without a frame of its own. }
  Entering: emBChartNode = nil;

procedure EnterNode(N: emBChartNode);
var
  Outer: emBChartNode;
begin
  ClearActionText;
  { An entry enters the nodes of its sub-charts: after them, the node being entered is this
    one again. }
  Outer := Entering;
  Entering := N;
  N.Init;
  Entering := Outer;
  ClearActionText;
end;

{ Leaves the current node of chart C (nothing to do when it has no exit actions and does no
  sub-chart). }
procedure LeaveNode(C: emBChart);
var
  N: emBChartNode;
begin
  N := C.Current;
  if not Assigned(N.ExitActions) and not (N.Beh is emBChart) then exit;
  try
    N.Leave;
  except
    on E: emRunError do raise;
    on E: Exception do ActionError(E, 'exit from node', N, C);
  end;
end;

procedure Fire(T: emTransition);
var
  C: emBChart;
begin
  { An instant of equality it was told of counts for this firing alone. }
  T.SpendMet;
  C := T.Src.Chart;
  ClearActionText;
  LeaveNode(C);
  if T.SE <> nil then
    T.Consumed := emSignal(T.SE.V).Serial;
  RunActions(T.A, 'actions of transition', T);
  { Firing at its deadline, the target is entered at the deadline's exact time. Nothing the
    entry runs sets EntryTimeLo: left 0, it needs no frame to be put back. }
  if Assigned(T.TE) and (ModelTime = T.Deadline) then
    EntryTimeLo := T.DeadlineLo
  else
    EntryTimeLo := 0;
  if EntryTimeLo = 0 then
    EnterNode(T.Dst)
  else
    try
      EnterNode(T.Dst);
    finally
      EntryTimeLo := 0;
    end;
end;

{ Counts a firing at Now in a row of close firings kept in Fired, Last and Close; true when the
  row has piled up. A firing again at the same instant neither counts nor breaks the row. }
function PiledUp(var Fired: boolean; var Last: double; var Close: integer;
  Now, Span: double): boolean;
begin
  Result := false;
  if Fired and (Now = Last) then exit;
  if Fired and (Now > Last) and (Now - Last < Span) then
    Inc(Close)
  else
    Close := 0;
  Fired := true;
  Last := Now;
  Result := Close >= MaxCloseFirings;
end;

{ Counts a firing of T at Now among its close firings in a row; fails when they pile up. A
  watched transition counts its own firings; one that fires on an AFTER delay counts among the
  firings on delays of its chart, so that nodes handing over to each other after tiny delays
  stop as a bouncing ball does. A firing again at the same instant (the rounds of one instant
  have their own limit) neither counts nor breaks the row. }
procedure CountFiring(T: emTransition; Now: double);
var
  Span: double;
  C: emBChart;

  { The failures are told by routines of their own: CountFiring itself makes no text and needs
    no frame to release one. }
  procedure DelaysPileUp;
  begin
    Fail('chart ' + C.Path, 'its AFTER delays pile up: ' + IntToStr(MaxCloseFirings + 1) +
         ' firings on delays in a row, each less than ' + FloatText(Span) +
         ' after the one before; the run cannot get past them (last: ' + T._Id + ')', Now);
  end;

  procedure EventsPileUp;
  begin
    Fail('transition ' + T.Path, 'its events pile up: ' + IntToStr(MaxCloseFirings + 1) +
         ' firings in a row, each less than ' + FloatText(Span) +
         ' after the one before; the run cannot get past them', Now);
  end;

begin
  Span := PileSpanTols * EventTol;
  if Assigned(T.TE) and not T.IsWatched then
  begin
    C := T.Src.Chart;
    { A chart entered afresh since its last firing goes on with its row from its entry: a
      parent that leaves and enters it again does not let its delays escape the rule. }
    if C.TimerFired and (C.EnteredAt > C.LastTimerFiring) then
      C.LastTimerFiring := C.EnteredAt;
    if PiledUp(C.TimerFired, C.LastTimerFiring, C.CloseTimerFirings, Now, Span) then
      DelaysPileUp;
    exit;
  end;
  if not T.IsWatched then exit;
  if PiledUp(T.Fired, T.LastFiring, T.CloseFirings, Now, Span) then EventsPileUp;
end;

{ Asks the transitions of chart C's current node at Now, as a round does, and fires the first
  enabled; the transition fired, nil none. }
function AskChart(C: emBChart; Now: double): emTransition;
var
  J: integer;
  T: emTransition;
begin
  Result := nil;
  if C.Current = nil then exit;
  Inc(ChartsVisited);
  for J := 0 to C.Current.OutTr.Count - 1 do
  begin
    T := emTransition(C.Current.OutTr.List^[J]);
    if EnabledAtInstant(T, Now) then
    begin
      CountFiring(T, Now);
      Fire(T);
      exit(T);
    end;
  end;
end;

{ Fires transitions at time Now until none is enabled; True when any fired. In each round,
  every active chart fires the first enabled transition of its current node, in device order;
  the formulas and links are brought up to date between rounds. A transition whose relations
  lie where they lay when it last did not hold is passed over unasked (EnabledAtInstant): an
  event asks the transitions it can have changed, not every one of the model.
  With the relations of the current nodes collected (CollectCrossings) for the charts as they
  are numbered now, a round asks only the charts that can fire: those with a relation off its
  quiet side, the untold ones (UntoldCharts) and those that fired since the collection (their
  relations there are their old nodes'); a chart none of these is would have each of its
  transitions passed over. The relations of a chart are read just before the round would come
  to it: after every firing those of the charts after it are read again, for the firing's
  actions may have moved what they read, and a chart asked without firing has its quiet sides
  taken again. }
function RunRounds(Now: double): boolean;
var
  Rounds, K, NF, I, J, U, M, NM, Next, First, From: integer;
  T, Last: emTransition;
  Charts: array of emBChart;
  Fired: array of emTransition;
  Moved: array of integer;

  procedure NoteFired(T: emTransition);
  begin
    if Length(Fired) <= NF then SetLength(Fired, 2 * NF + 4);
    Fired[NF] := T;
    Inc(NF);
    Last := T;
  end;

begin
  Result := false;
  ModelTime := Now;
  Rounds := 0;
  repeat
    Last := nil;
    NF := 0;
    From := 0;
    if (CrossGen = ActiveGen) and (Length(ChartMoved) = ActiveCharts.Count) then
    begin
      From := ActiveCharts.Count;
      Moved := Copy(MovedCharts, 0, MovedN);
      NM := MovedN;
      I := 0;
      U := 0;
      M := 0;
      repeat
        { The next chart asked whatever its relations do, and before it the first whose
          relations moved: the relations are read no further than the chart asked next, so
          that those after a chart are read after its turn (and its firing). }
        Next := MaxInt;
        if U < Length(UntoldCharts) then Next := UntoldCharts[U];
        if (M < NM) and (Moved[M] < Next) then Next := Moved[M];
        K := Min(SidesMovedFrom(I, Next), Next);
        if K = MaxInt then break;
        T := AskChart(emBChart(ActiveCharts.List^[K]), Now);
        while (U < Length(UntoldCharts)) and (UntoldCharts[U] <= K) do Inc(U);
        while (M < NM) and (Moved[M] <= K) do Inc(M);
        First := ChartRelations(K, I);
        if T <> nil then
        begin
          NoteFired(T);
          { A node doing a sub-chart left or entered again moves the sub-chart (and those
            inside it) without their firing: the rest of the instant asks every chart, and the
            relations are collected afresh. }
          if (T.Src.Beh is emBChart) or (T.Dst.Beh is emBChart) then
          begin
            CrossGen := -1;
            From := K + 1;
            break;
          end;
          if not ChartMoved[K] then
          begin
            { MovedCharts stays in the charts' order (it holds a few). }
            ChartMoved[K] := true;
            if Length(MovedCharts) <= MovedN then SetLength(MovedCharts, 2 * MovedN + 4);
            J := MovedN;
            while (J > 0) and (MovedCharts[J - 1] > K) do
            begin
              MovedCharts[J] := MovedCharts[J - 1];
              Dec(J);
            end;
            MovedCharts[J] := K;
            Inc(MovedN);
          end;
        end
        else if not ChartMoved[K] then
          NoteQuietSides(First, I);
      until false;
    end;
    SetLength(Charts, ActiveCharts.Count - From);
    for K := From to ActiveCharts.Count - 1 do
      Charts[K - From] := emBChart(ActiveCharts.List^[K]);
    for K := 0 to High(Charts) do
    begin
      T := AskChart(Charts[K], Now);
      if T <> nil then NoteFired(T);
    end;
    if Last <> nil then
    begin
      if not Result and (Now > 0) then Inc(EventInstants);
      Result := true;
      if Now > 0 then EventsRestarted := true;
      Inc(Rounds);
      if Rounds > MaxRoundsPerInstant then
        Fail('chart ' + Last.Src.Chart.Path, 'more than ' + IntToStr(MaxRoundsPerInstant) +
             ' rounds of transitions at one instant (last: ' + Last._Id + ')', Now);
      UpdateActive(Copy(Fired, 0, NF));
      ReadState;
      Assign(Now, @Y[0]);
      if NZ > 0 then SolveAlgebraic;
    end;
  until Last = nil;
  for K := 0 to Signals.Count - 1 do
  begin
    emPhaseVar(Signals[K]).V._V := false;
    emPhaseVar(Signals[K])._P := Unassigned;
  end;
end;

{ The rounds of the instant (RunRounds); a failure in the entry into a node names the node. }
function ProcessInstant(Now: double): boolean;
begin
  Entering := nil;
  try
    Result := RunRounds(Now);
  except
    on E: emRunError do raise;
    on E: Exception do
    begin
      if Entering = nil then raise;
      ActionError(E, 'entry into node', Entering, Entering.Chart);
    end;
  end;
end;

end.
