{ The simulator of an executable model.

  RunModel builds the test bench (mainDevClass), starts the main behaviour charts and simulates
  from t = 0 to the end time of the model settings file, writing one CSV row per output time
  and one after each event, and sends the completion message when it ends.

  One evaluation at time t: the values of the integrated variables are put into their phase
  variables; the formulas of the active continuous behaviours (_SBS) run; then the links and the
  formulas that read values arriving over links run in dependency order; then the right parts
  of the differential and algebraic equations are computed.
  Differential equations are integrated by auto_ode of the numerical library, or by auto_dae
  when algebraic equations are active (their unknowns are then the algebraic components).
  The integrator is not stopped at output times: the rows between its accepted steps come
  from its continuous extension. Each comparison of numbers in a watched WHEN condition or guard
  (and each place where abs, sign, min or max in it changes form) is followed as the sign of
  its two sides' difference over every accepted step, on the step's extension (at its ends and
  middle, at the output times inside it, where that difference dips towards zero between them,
  and between points where it moves fast against its distance from zero); the earliest point
  where one turns over is located to EventTol, and the run stops there when a watched transition then
  holds. A comparison for equality holds there when its difference passed zero within EventTol.
  A transition that holds at a step's end without such a turn (its condition has other parts)
  stops the integrator there; its time is then narrowed by bisection to EventTol on the step's
  extension.
  At an instant, in rounds, the first enabled transition of each current node fires (exit
  actions of the source, transition actions, entry into the target), until no transition is
  enabled; signals sent during the instant are cleared at its end. A watched transition whose
  firings pile up (many in a row, each very close after the one before) stops the run.

  The run is here; its parts lie in units of their own, each using only units listed before it:
  em_simstate (the state of the run they share), em_simerr (errors and floating-point modes),
  em_settings (command line, settings, completion message), em_structure (the model's
  structure and the equations' slots), em_eval (an evaluation), em_algebraic (the algebraic
  equations), em_transit (transitions and instants), em_rows (the rows of the results),
  em_callbacks (the integrators' callbacks and the rows inside a step), em_events (event
  location inside a step) and em_integrate (the integration).

  The simulator's units are compiled with Free Pascal's second level of optimisation whatever
  the model's own units are compiled with: their loops over the equations and links, run at
  every evaluation, then keep their pointers in registers. }
{$OPTIMIZATION ON}
unit em_sim;
{$mode delphi}
interface

{ Runs the model; the result is the exit code (0 success, 1 failure). }
function RunModel: integer;

implementation

uses SysUtils, Classes, Math,
     em_heap, em_glob, em_behav, em_str, em_results, qx_pdf,
     em_simstate, em_simerr, em_settings, em_structure, em_eval, em_algebraic, em_transit,
     em_rows, em_callbacks, em_integrate;

procedure Simulate;
var
  T, TOut, TNext, Deadline: double;
  K, Gen: integer;
  Done, AtOutput, Moved: boolean;
  Before: ansistring;
begin
  ModelTime := 0;
  T := 0;
  Root := emDevice(mainDevClass._New('', nil, true));
  Root.VarInit;
  CollectDevices(Root);
  { Before any node's behaviour exists: the columns are the outputs and states of the instances
    at every depth. }
  CollectColumns;
  for K := 0 to Devices.Count - 1 do
    if emDevice(Devices.List^[K])._mainBC <> nil then
      emDevice(Devices.List^[K])._mainBC._Initialize;
  OpenResults;
  { The rows' sources wait for the first instant, whose firings mostly lay the model out again
    (with them): no row is written before it. }
  RebuildEvaluation;
  Gen := ActiveGen;
  ReadState;
  Assign(T, @Y[0]);
  if NZ > 0 then SolveAlgebraic;
  ProcessInstant(T);
  if ActiveGen = Gen then
  begin
    TakeRowSources;
    TakeColumnStorage;
  end;
  WarnIdleUnknowns;
  WriteRow(T);
  { The header and the row of the start are in the file before the integration, however long
    the way to the next output time. }
  ResultsFlush;
  if NX > 0 then
  begin
    LoadMathLib;
    EnsureWorkspace;
  end;
  SetUpAt := GetTickCount64;
  OutIndex := 1;
  OutEps := 1e-12 * Max(1.0, EndTime);
  OutDecimals := Max(DecimalsOf(OutputStepText), DecimalsOf(EndTimeText));
  if OutDecimals <= 15 then OutScale := IntPower(10, OutDecimals);
  Done := EndTime <= 0;
  OutputsDone := Done;
  while not Done do
  begin
    TOut := OutTime(OutIndex);
    DenseRows := (NX > 0) and (((NZ = 0) and (@AutoOdeDense <> nil)) or
                               ((NZ > 0) and (@AutoDaeDense <> nil)));
    GridRowAt := -Infinity;
    { The nearest AFTER delay of a current node. }
    Deadline := NearestDeadline(T);
    { A deadline within EventTol after the end time falls at the end. }
    if (Deadline > EndTime) and (Deadline - EndTime <= EventTol) then Deadline := EndTime;
    if DenseRows then
      TNext := Min(EndTime, Deadline)
    else
      TNext := Min(TOut, Deadline);
    { At an event two rows at its time: the values before and after it. }
    if Advance(T, TNext) then
    begin
      WriteRow(T);
      ProcessInstant(T);
      WriteRow(T);
      { The instant left the model at (T, Y) unless signals were reset or algebraic unknowns
        solved after its last evaluation. }
      ModelAtY := (Signals.Count = 0) and (NZ = 0);
      continue;
    end;
    if DenseRows then
    begin
      { Stopped short by the integrator's step limit: on from there. }
      if T < TNext then continue;
      { The rows the output routine did not see (the step that ends a call may not be given to
        it): from the last step's extension, else the values at T. }
      Moved := false;
      while not OutputsDone and (OutTime(OutIndex) <= T) do
      begin
        TOut := OutTime(OutIndex);
        if (TOut < T) and (DenseStatus(TOut) = 0) then
        begin
          AssignRow(TOut, @DenseY[0]);
          Moved := true;
        end
        else if Moved then
        begin
          Assign(T, @Y[0]);
          Moved := false;
        end;
        WriteRow(TOut);
        if TOut = T then GridRowAt := T;
        if TOut >= EndTime then OutputsDone := true;
        Inc(OutIndex);
      end;
      if Moved then Assign(T, @Y[0]);
      { A row of T written during the call holds the values before an instant there. }
      if TNext >= Deadline then
      begin
        if GridRowAt <> T then Before := RowText(T) else Before := '';
        if ProcessInstant(T) then
        begin
          if Before <> '' then WriteLine(Before);
          WriteRow(T);
        end;
      end;
      Done := OutputsDone;
      continue;
    end;
    AtOutput := TNext >= TOut;
    if TNext >= Deadline then
    begin
      Before := RowText(T);
      if ProcessInstant(T) then
      begin
        WriteLine(Before);
        if not AtOutput then WriteRow(T);
      end;
    end;
    if AtOutput then
    begin
      WriteRow(T);
      Inc(OutIndex);
      Done := TOut >= EndTime;
    end;
  end;
end;

function RunModel: integer;
var
  Settings, CloseError: ansistring;
  Now: QWord;
begin
  Result := 0;
  { The model's many small objects come from a heap made for them (em_heap). }
  UseModelHeap;
  StartedAt := GetTickCount64;
  SetUpAt := StartedAt;
  Devices := TFPList.Create;
  AllLinks := TFPList.Create;
  Signals := TFPList.Create;
  ActiveCharts := TFPList.Create;
  ActiveCFs := TFPList.Create;
  DEs := TFPList.Create;
  AEs := TFPList.Create;
  Columns := TList.Create;
  SetExceptionMask(ModelFPU);
  try
    if not ReadCommandLine(Result) then
    begin
      { Nothing ran: no results file, no completion message. }
      exit;
    end;
    Settings := SettingsFile;
    if (Settings = '') and FileExists(ModelFolder + 'model.ini') then
      Settings := ModelFolder + 'model.ini';
    if Settings <> '' then
      ReadSettings(Settings);
    if mainDevClass = nil then
      Fail('', 'no test bench class', 0);
    CheckConstants;
    try
      Simulate;
    finally
      EndProgress;
    end;
    Now := GetTickCount64;
    { The rows still waiting reach the file before the run is reported done. }
    if not ResultsClose(CloseError) then
    begin
      WriteLn(StdErr, 'model: ', CloseError);
      Result := 1;
    end
    else
    begin
      WriteLn('Simulated to t=', FloatText(ModelTime), ': ', Steps, ' steps, ', Evaluations,
              ' evaluations, ', FloatText((Now - SetUpAt) / 1000), ' s (',
              FloatText((SetUpAt - StartedAt) / 1000), ' s to set up); results in ', ResultsPath);
      { What the events cost, for tests and benchmarks that ask. }
      if GetEnvironmentVariable('QX_RUN_COUNTS') <> '' then
        WriteLn('Counts: ', EventInstants, ' events, ', SlotsPlaced, ' slots placed, ',
                ConditionsAsked, ' conditions asked, ', ChartsVisited, ' charts visited, ',
                RelationsCollected, ' relations collected, ', RelationsRead, ' relations read');
    end;
  except
    on E: emSettingError do
    begin
      WriteLn(StdErr, 'model: settings refused, the model did not start: ', E.Where, ': ',
              E.Message);
      Result := 1;
    end;
    on E: emRunError do
    begin
      if E.Element <> '' then
        WriteLn(StdErr, 'model: run-time error at t=', FloatText(E.Time), ': ', E.Element, ': ', E.Message)
      else
        WriteLn(StdErr, 'model: run-time error at t=', FloatText(E.Time), ': ', E.Message);
      Result := 1;
    end;
    on E: Exception do
    begin
      if CurWhat <> '' then
        WriteLn(StdErr, 'model: run-time error at t=', FloatText(ModelTime), ': ',
                DescribeCurrent, ': ', E.Message, CurrentWhere)
      else
        WriteLn(StdErr, 'model: run-time error at t=', FloatText(ModelTime), ': ', E.Message);
      Result := 1;
    end;
  end;
  { After a failure, the rows up to it; a failure to write them is told too. }
  if not ResultsClose(CloseError) then
  begin
    WriteLn(StdErr, 'model: ', CloseError);
    Result := 1;
  end;
  SendCompletion;
end;

end.
