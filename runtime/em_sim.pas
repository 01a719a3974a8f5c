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

  The simulator is compiled with Free Pascal's second level of optimisation whatever the
  model's own units are compiled with: its loops over the equations and links, run at every
  evaluation, then keep their pointers in registers. }
{$OPTIMIZATION ON}
unit em_sim;
{$mode delphi}
interface

{ Runs the model; the result is the exit code (0 success, 1 failure). }
function RunModel: integer;

implementation

uses SysUtils, Classes, Variants, Math, DynLibs, Sockets, BaseUnix,
     em_glob, em_basic, em_value, em_var, em_behav, em_str, em_results, qx_pdf;

type
  PInt32 = ^Int32;
  TFcnOde = procedure(n: PInt32; t, y, dy: PDouble; status: PInt32); cdecl;
  TSolOut = procedure(n: PInt32; t, y: PDouble; flag: PInt32); cdecl;
  TResDae = procedure(n, m: PInt32; t, y, yp, delta: PDouble; status: PInt32); cdecl;
  TAutoOdeDense = procedure(t, y: PDouble; status: PInt32); cdecl;
  TAutoOdeDenseFrom = procedure(t: PDouble); cdecl;
  TShortest = procedure(x: PDouble; text: PAnsiChar; length: PInt32); cdecl;
  TAutoOde = procedure(F: TFcnOde; n: PInt32; y, t, tout: PDouble; state: PInt32;
                       rtol, atol: PDouble; lrw: PInt32; rwork: PDouble; liw: PInt32;
                       iwork: PInt32; iout: PInt32; G: TSolOut; status, method: PInt32); cdecl;
  TAutoDae = procedure(R: TResDae; n, m: PInt32; y, t, tout: PDouble; state: PInt32;
                       rtol, atol: PDouble; lrw: PInt32; rwork: PDouble; liw: PInt32;
                       iwork: PInt32; iout: PInt32; G: TSolOut; status: PInt32); cdecl;

  { Where the values of one equation's variable lie in the integrated values: Count
    components from Off; an array value (a vector is Rows x 1) is taken element by element,
    row by row. }
  TSlot = record
    Eq: emRightPart;
    Off, Rows, Cols: integer;
    IsArray: boolean;
    { The equation's variable, its right part and the storage of its value, taken from the
      equation when the slots are placed, so that an evaluation reads them from this array
      rather than from the objects. }
    Variable: emPhaseVar;
    RP: TVarFunc;
    RealRP: TRealFunc;
    { The slot of a real variable's value (nil for any other). }
    P: PDouble;
  end;

  { What an evaluation reads of a slot, in two arrays of their own beside the slots (whose other
    fields only a failure or a change of the active behaviours needs), one for each of the
    evaluation's passes over the slots, so that each pass streams through a few bytes per
    equation. The slots' values lie one after the other in the integrated values, so a pass
    counts their offsets as it goes. Where the integrated values go: the slot of a real
    variable's value (nil for any other). Where the right parts are called: for a real variable,
    the right part as a function of the slots it reads (Fn) with a copy of those slots (Arg, its
    lowest bit set), else the right part that returns a double as a method (Fn its code, Arg
    its object); Fn is nil for any other variable. }
  THotPut = PDouble;
  THotCall = record
    Fn: CodePointer;
    Arg: Pointer;
  end;
{$pointermath on}
  PHotPut = ^THotPut;
  PHotCall = ^THotCall;
{$pointermath off}

  { The slots of a link's two reals, in an array of their own in the order of Prop (both nil
    for a formula or a link of other values): the links an evaluation copies are read as one
    stream of pairs of slots. }
  THotLink = record
    SrcP, DstP: PDouble;
  end;
{$pointermath on}
  PHotLink = ^THotLink;
{$pointermath off}

  TPropKind = (pkLink, pkFormula);
  TPropItem = record
    Kind: TPropKind;
    Link: emLink;
    F: emInOutFormula;
    Owner: emCFunction;
    { The slots of a link's two reals (nil for a formula or a link of other values). }
    SrcP, DstP: PDouble;
  end;

const
  MaxRoundsPerInstant = 1000;
  { Firings of one watched transition in a row, each at another instant less than
    PileSpanTols x EventTol after the one before, that stop the run: its events pile up (as a
    bouncing ball's near the moment it comes to rest) faster than the run can pass them. The
    transitions of one chart that fire on AFTER delays count together, by the same rule. }
  MaxCloseFirings = 100;
  PileSpanTols = 10;
  MaxLoopPasses = 200;
  AllFPU: TFPUExceptionMask = [exInvalidOp, exDenormalized, exZeroDivide, exOverflow,
                               exUnderflow, exPrecision];
  ModelFPU: TFPUExceptionMask = [exDenormalized, exUnderflow, exPrecision];

var
  { Settings. }
  EndTime: double = 10.0;
  OutputStep: double = 0.01;
  { EndTime and OutputStep as written (in model.ini, else the defaults above). }
  EndTimeText: ansistring = '10';
  OutputStepText: ansistring = '0.01';
  RelTol: double = 1e-8;
  AbsTol: double = 1e-10;
  EventTol: double = 1e-9;
  ResultsName: ansistring = '';
  { The decimals of the output times: as many as OutputStep and EndTime are written with, so
    that the output time numbered K is the decimal K x OutputStep (0.9, not 3 x 0.3); set when
    the run starts. }
  OutDecimals: integer;
  OutScale: double;
  { Command line. }
  ReplyTo: ansistring = '';
  RunNumber: ansistring = '';
  SettingsFile: ansistring = '';

  { Numerical library (loaded by qx_pdf). }
  AutoOde: TAutoOde = nil;
  AutoDae: TAutoDae = nil;
  AutoOdeDense: TAutoOdeDense = nil;
  AutoDaeDense: TAutoOdeDense = nil;
  { Tells the explicit method from which point on the output routine asks for values inside
    its steps (nil in a library without it: every step's extension is formed). }
  AutoOdeDenseFrom: TAutoOdeDenseFrom = nil;

  { Output rows between the integrator's steps. With differential equations the integrator
    runs on to the next end time or AFTER deadline, and at each accepted step the rows of the
    output times inside it are written from its continuous extension (DenseRows); events inside
    a step are located on the same extension. Without them (algebraic equations alone) the
    values are solved at every output time. OutIndex numbers the next output time; OutputsDone is set once the row at the
    end time is written; GridRowAt is the time of the last output-time row written during an
    integration call. }
  DenseRows: boolean = false;
  OutIndex: integer = 1;
  OutEps: double = 0;
  OutputsDone: boolean = false;
  GridRowAt: double = -1;
  DenseY: array of double;

  { The row's text is built here; reals are written by the numerical library's shortest
    round-trip format (FloatText's text) when the library is at hand. }
  RowBuf: array of AnsiChar;
  Shortest: TShortest = nil;
  { A row of the results needs the model evaluated (see RebuildActive). }
  RowsNeedModel: boolean = true;
  { The hit was located on the continuous extension inside the integration call. }
  WatchLocated: boolean;

  { The model. }
  Root: emDevice;
  Devices: TList;          { every device, pre-order }
  AllLinks: TList;
  Signals: TList;          { phase variables holding signals }
  ActiveCharts: TList;
  ActiveCFs: TList;
  DEs: TList;              { emDEquation of the active behaviours }
  AEs: TList;              { emEquation of the active behaviours }
  Prop: array of TPropItem;
  { Prop's hot parts, one for each item, in PropHotBuf. }
  PropHot: PHotLink;
  PropHotBuf: THotBuffer;
  { The same lists as arrays, for the evaluations. }
  DEArr: array of TSlot;
  AEArr: array of TSlot;
  { The hot parts of DEArr and of AEArr, one for each slot: those of DEArr and then those of
    AEArr in PutHotBuf and in CallHotBuf. }
  DEPut, AEPut: PHotPut;
  DECall, AECall: PHotCall;
  PutHotBuf, CallHotBuf: THotBuffer;
  { The copies of the slots the right parts read that DECall and AECall point to, those of one
    equation after those of the one before. }
  RefsHotBuf: THotBuffer;
  CFArr: array of emCFunction;
  { The active behaviours that have formulas to run (_SBS): an evaluation visits only these. }
  SBSArr: array of emCFunction;
  { The links and link-fed formulas form a loop. }
  CyclicProp: boolean = false;
  Columns: TList;
  ColArr: array of emPhaseVar;  { the columns, for the rows }
  ColP: array of PDouble;       { the slots of the reals among them, else nil (see
                                  TakeColumnStorage) }
  NX, NZ: integer;
  Y: array of double;      { NX differential then NZ algebraic components }

  { Where an evaluation is; named in error messages. }
  CurWhat: ansistring;
  CurObj: emElement;
  CurVar: emPhaseVar;
  { The equation being computed (nil outside the right parts). }
  CurEq: emRightPart;
  { The element of CurVar (from 1; 0: the whole variable). }
  CurRow, CurCol: integer;
  { The equation being computed, by its place among the slots computed. }
  CurSlotK: integer;

  { Errors raised inside callbacks of the numerical library. }
  CallbackFailed: boolean;
  CallbackError: ansistring;
  CallbackElement: ansistring;
  { An evaluation of the equations inside a trial step failed: the integrator is given values
    that are not numbers, so that it rejects the step and tries a smaller one. The first such
    failure since the last accepted step is kept, for the message if the integrator gives up. }
  TrialFailed: boolean;
  TrialError: ansistring;
  TrialElement: ansistring;
  { The last failed evaluation of a trial step in this integration call, kept past accepted
    steps: named when the integrator gives up later (its step having shrunk towards it). }
  CallTrialFailed: boolean;
  CallTrialError, CallTrialElement: ansistring;
  CallTrialAt: double;

  { Event watching during an integration call. }
  WatchPrevT: double;
  WatchPrevY: array of double;
  WatchHit: boolean;
  WatchT: double;
  WatchY: array of double;

  { The relations of the watched transitions' conditions, watched inside each accepted step
    (see FindCrossing), with their values where the step starts (CrossStartOK: these could be
    computed). CrossOn: they are watched in this integration call. }
  Cross: array of TCrossing;
  { The transition each relation belongs to, and its place among the transition's Crossings. }
  CrossTr: array of emTransition;
  CrossSlot: array of integer;
  { For a relation whose sign is not yet told after an instant of equality (its Band), the sign
    the points of this step within the band take: that of the step's first point past it. }
  CrossPendSide: array of integer;
  { The transitions told of an instant of equality at the point the run stopped at. }
  MetOwners: array of emTransition;
  CrossStart: array of double;
  CrossStartOK: boolean = false;
  CrossOn: boolean = false;
  { The points of the step looked at, in time order, and the relations' values at each
    (Length(Cross) a point). }
  SmpT: array of double;
  SmpG: array of double;
  SmpN: integer;

  { The integrators' real work, taken from the heap without clearing: the explicit method's
    few reals while the differential equations alone are integrated and are not stiff; the
    stiff methods' full Jacobian among it once such a method is taken (see EnsureWorkspace). }
  RWork: PDouble = nil;
  RWorkLength: Int64 = 0;
  IWork: array of Int32;
  SolverState: Int32 = 1;

  { A transition fired after the start: the integration has been started afresh at an event
    (see RestartTolShare). }
  EventsRestarted: boolean = false;
  { A watched transition leaves a current node: accepted steps are then checked. }
  AnyWatched: boolean = false;
  StartedAt, SetUpAt: QWord;

  Steps: int64 = 0;
  Evaluations: int64 = 0;

  ResultsPath: ansistring;

{ ---------------------------------------------------------------- errors }

procedure Fail(const Element, Msg: ansistring; T: double);
begin
  raise emRunError.CreateAt(Element, T, Msg);
end;

type
  { A setting the model cannot use: it is refused before the model starts. }
  emSettingError = class(Exception)
  public
    Where: ansistring;
  end;

procedure FailSetting(const Where, Msg: ansistring);
var
  E: emSettingError;
begin
  E := emSettingError.Create(Msg);
  E.Where := Where;
  raise E;
end;

{ The text of a variable's element: "x[2]" for a vector, "x[2,1]" for a matrix. }
function ElementText(V: emPhaseVar; Row, Col: integer; IsVector: boolean): ansistring;
begin
  Result := V.Path;
  if Row <= 0 then exit;
  if IsVector then
    Result := Result + '[' + IntToStr(Row) + ']'
  else
    Result := Result + '[' + IntToStr(Row) + ',' + IntToStr(Col) + ']';
end;

{ Leaves the labelled part of an evaluation: a later failure is not put on its element. }
procedure ClearCurrent;
begin
  CurEq := nil;
  CurWhat := '';
  CurObj := nil;
  CurVar := nil;
  CurRow := 0;
end;

{ The variable a continuous behaviour's formula numbered I gives a value to: its left part. }
function FormulaVariable(CF: emCFunction; I: integer): ansistring;
var
  Text: ansistring;
  P: integer;
begin
  Text := CF.FormulaToStr(I);
  P := Pos('=', Text);
  if P > 0 then Text := Copy(Text, 1, P - 1);
  Result := Trim(Text);
  if CF._Dev <> nil then Result := CF._Dev.Path + '.' + Result;
end;

{ The class of a device as the model names it (the generated class without its number). }
function DeviceClassText(D: emElement): ansistring;
var
  P: integer;
begin
  if D = nil then exit('');
  Result := D.ClassName;
  P := Length(Result);
  while (P > 1) and (Result[P] in ['0'..'9']) do Dec(P);
  if (P > 1) and (P < Length(Result)) and (Result[P] = '_') then Result := Copy(Result, 1, P - 1);
end;

{ Where a formula or equation of continuous behaviour CF is written: ' (in "<text>",
  behaviour <name> of class <class>)'. }
function WrittenIn(CF: emCFunction; const Text: ansistring): ansistring;
begin
  Result := ' (in "' + Text + '", behaviour ' + CF._Id;
  if CF._Dev <> nil then Result := Result + ' of class ' + DeviceClassText(CF._Dev);
  Result := Result + ')';
end;

{ The text of the equation being computed (CurEq) and where it is written; '' when unknown. }
function EquationWhere: ansistring;
var
  K, I: integer;
  CF: emCFunction;
begin
  Result := '';
  if CurEq = nil then exit;
  for K := 0 to ActiveCFs.Count - 1 do
  begin
    CF := emCFunction(ActiveCFs[K]);
    I := CF._DEL.IndexOf(CurEq);
    if I >= 0 then exit(WrittenIn(CF, CF.DiffEquToStr(I)));
    I := CF._AEL.IndexOf(CurEq);
    if I >= 0 then exit(WrittenIn(CF, CF.AlgEquToStr(I)));
  end;
end;

function DescribeCurrent: ansistring;
begin
  { Inside a continuous behaviour's formulas: the variable of the formula being computed. }
  if (CurVar = nil) and (CurObj is emCFunction) and (emCFunction(CurObj)._Fi >= 0) then
    exit(FormulaVariable(emCFunction(CurObj), emCFunction(CurObj)._Fi));
  Result := CurWhat;
  if CurVar <> nil then
    Result := Result + ' ' + ElementText(CurVar, CurRow, CurCol, CurVar.V is emVector)
  else if CurObj <> nil then
    Result := Result + ' ' + CurObj.Path;
end;

{ The formula or equation being computed as written, with its behaviour and class, for the end
  of a message; '' outside them. }
function CurrentWhere: ansistring;
var
  CF: emCFunction;
begin
  if (CurVar = nil) and (CurObj is emCFunction) and (emCFunction(CurObj)._Fi >= 0) then
  begin
    CF := emCFunction(CurObj);
    exit(WrittenIn(CF, CF.FormulaToStr(CF._Fi)));
  end;
  Result := EquationWhere;
end;

procedure ModelFPUOn;
begin
  ClearExceptions(false);
  SetExceptionMask(ModelFPU);
end;

procedure ModelFPUOff;
begin
  SetExceptionMask(AllFPU);
end;

{ The library's floating-point mode (every exception masked) for work that runs no model code;
  the mode before, for LibraryFPULeave. Already in it (inside the integrator's output routine),
  nothing is switched. }
function LibraryFPUEnter: TFPUExceptionMask;
begin
  Result := GetExceptionMask;
  if Result <> AllFPU then SetExceptionMask(AllFPU);
end;

procedure LibraryFPULeave(const Mask: TFPUExceptionMask);
begin
  if Mask = AllFPU then exit;
  ClearExceptions(false);
  SetExceptionMask(Mask);
end;

{ ---------------------------------------------------------------- settings }

{ X := the number S names; False unless it is a finite number. Read with the floating-point
  traps off, so that a number out of range (1e400) is refused here and leaves no pending
  exception behind for the model. }
function ParseReal(const S: ansistring; out X: double): boolean;
var
  Code: integer;
  Mask: TFPUExceptionMask;
begin
  Mask := GetExceptionMask;
  SetExceptionMask(AllFPU);
  Val(Trim(S), X, Code);
  Result := (Code = 0) and not IsNan(X) and not IsInfinite(X);
  ClearExceptions(false);
  SetExceptionMask(Mask);
end;

{ The decimals a number is written with: "0.25" 2, "10" 0, "1e-3" 3, "2.5E-2" 3. }
function DecimalsOf(const S: ansistring): integer;
var
  T: ansistring;
  P, E, Code: integer;
begin
  T := UpperCase(Trim(S));
  E := 0;
  P := Pos('E', T);
  if P > 0 then
  begin
    Val(Copy(T, P + 1, Length(T)), E, Code);
    if Code <> 0 then E := 0;
    T := Copy(T, 1, P - 1);
  end;
  P := Pos('.', T);
  if P > 0 then Result := Length(T) - P else Result := 0;
  Result := Max(0, Result - E);
end;

procedure ReadSettings(const FileName: ansistring);
var
  L: TStringList;
  K, P, StepLine, EndLine: integer;
  Line, Key, Value: ansistring;
  X: double;
  Bad: boolean;
begin
  StepLine := 0;
  EndLine := 0;
  { A file that is not there or cannot be read is refused like a bad line: the model does not
    start. }
  if DirectoryExists(FileName) then
    FailSetting(FileName, 'the settings file is a folder');
  if not FileExists(FileName) then
    FailSetting(FileName, 'no such settings file');
  L := TStringList.Create;
  try
    try
      L.LoadFromFile(FileName);
    except
      on E: Exception do
        FailSetting(FileName, 'cannot read the settings file: ' + E.Message);
    end;
    for K := 0 to L.Count - 1 do
    begin
      Line := Trim(L[K]);
      if (Line = '') or (Line[1] in [';', '#', '[']) then continue;
      P := Pos('=', Line);
      if P = 0 then
        FailSetting(FileName + ':' + IntToStr(K + 1), 'key=value expected');
      Key := LowerCase(Trim(Copy(Line, 1, P - 1)));
      Value := Trim(Copy(Line, P + 1, Length(Line)));
      Bad := false;
      if Key = 'results' then
        ResultsName := Value
      else if (Key = 'endtime') or (Key = 'outputstep') or (Key = 'reltol') or
              (Key = 'abstol') or (Key = 'eventtol') then
      begin
        { Each must be a finite number in its range: EndTime at least 0, the others above 0,
          RelTol below 1. }
        if not ParseReal(Value, X) then Bad := true
        else if Key = 'endtime' then
        begin
          if X < 0 then Bad := true
          else begin EndTime := X; EndTimeText := Value; EndLine := K + 1; end;
        end
        else if X <= 0 then Bad := true
        else if Key = 'outputstep' then
        begin
          OutputStep := X;
          OutputStepText := Value;
          StepLine := K + 1;
        end
        else if Key = 'reltol' then
        begin
          if X >= 1 then Bad := true else RelTol := X;
        end
        else if Key = 'abstol' then AbsTol := X
        else EventTol := X;
      end
      else
        { A key the model does not read is named, so that a misspelt one does not pass unseen. }
        WriteLn(StdErr, FileName, ':', K + 1, ': warning: unknown setting "',
                Trim(Copy(Line, 1, P - 1)), '" ignored (the model reads EndTime, OutputStep, ',
                'RelTol, AbsTol, EventTol and Results)');
      if Bad then
        FailSetting(FileName + ':' + IntToStr(K + 1), 'invalid value for ' +
                    Trim(Copy(Line, 1, P - 1)) + ': "' + Value + '"');
    end;
  finally
    L.Free;
  end;
  { The output times are counted in 32 bits. }
  if EndTime / OutputStep > 1e9 then
    if StepLine > 0 then
      FailSetting(FileName + ':' + IntToStr(StepLine), 'OutputStep ' + OutputStepText +
                  ' gives more than 1e9 output times up to EndTime ' + EndTimeText)
    else
      FailSetting(FileName + ':' + IntToStr(EndLine), 'EndTime ' + EndTimeText +
                  ' gives more than 1e9 output times of ' + OutputStepText);
end;

const
  UsageText = '[-S<settings file>] [-H<socket> -N<run number>]';

{ The usage line, named after the program file. }
function Usage: ansistring;
begin
  Result := 'Usage: ' + ExtractFileName(ParamStr(0)) + ' ' + UsageText + LineEnding +
    '  -S<file>    the model settings (default: model.ini in the model''s folder)' + LineEnding +
    '  -H<socket>  the local socket told when the model ends, with the run number of -N' +
    LineEnding +
    '  -h, /h, --help  this text';
end;

{ The command line: -S, -H and -N (also with "/", the letter in either case) with their value
  joined to the letter; -h, /h and --help alone ask for the usage. The answer is false when the model is not to run: after the usage was
  asked for (Code 0) or an argument was refused (Code 1, said on stderr). }
function ReadCommandLine(out Code: integer): boolean;
var
  K: integer;
  A: ansistring;
begin
  Code := 0;
  for K := 1 to ParamCount do
  begin
    A := ParamStr(K);
    if (A = '-h') or (A = '/h') or (A = '--help') then
    begin
      WriteLn(Usage);
      exit(false);
    end;
  end;
  for K := 1 to ParamCount do
  begin
    A := ParamStr(K);
    if (Length(A) >= 3) and (A[1] in ['-', '/']) and (UpCase(A[2]) in ['H', 'N', 'S']) then
      case UpCase(A[2]) of
        'H': ReplyTo := Copy(A, 3, Length(A));
        'N': RunNumber := Copy(A, 3, Length(A));
        'S': SettingsFile := Copy(A, 3, Length(A));
      end
    else
    begin
      if (Length(A) = 2) and (A[1] in ['-', '/']) and (UpCase(A[2]) in ['H', 'N', 'S']) then
        WriteLn(StdErr, 'model: ', A, ' needs its value joined to it (', A, '<value>)')
      else
        WriteLn(StdErr, 'model: unknown argument "', A, '"');
      WriteLn(StdErr, Usage);
      Code := 1;
      exit(false);
    end;
  end;
  Result := true;
end;

function ModelFolder: ansistring;
begin
  Result := ExtractFilePath(ExpandFileName(ParamStr(0)));
end;

{ ---------------------------------------------------------------- completion message }

{ The completion message: one line "993 <run number>" and a line feed, written to the local
  stream socket named by -H (a name without "/" lies in $TMPDIR, else /tmp). }
procedure SendCompletion;
var
  S: cint;
  Addr: TUnixSockAddr;
  Path, Msg: ansistring;
  Dir: ansistring;
begin
  if ReplyTo = '' then exit;
  Path := ReplyTo;
  if Pos('/', Path) = 0 then
  begin
    Dir := GetEnvironmentVariable('TMPDIR');
    if Dir = '' then Dir := '/tmp';
    Path := IncludeTrailingPathDelimiter(Dir) + Path;
  end;
  if Length(Path) >= SizeOf(Addr.path) then
  begin
    WriteLn(StdErr, 'model: completion socket path too long: ', Path);
    exit;
  end;
  S := fpSocket(AF_UNIX, SOCK_STREAM, 0);
  if S < 0 then
  begin
    WriteLn(StdErr, 'model: cannot create the completion socket');
    exit;
  end;
  FillChar(Addr, SizeOf(Addr), 0);
  Addr.family := AF_UNIX;
  Move(Path[1], Addr.path[0], Length(Path));
  if fpConnect(S, @Addr, SizeOf(Addr)) <> 0 then
    WriteLn(StdErr, 'model: cannot reach ', Path, ' to report the end of run ', RunNumber)
  else
  begin
    Msg := '993 ' + RunNumber + #10;
    if fpSend(S, @Msg[1], Length(Msg), 0) <> Length(Msg) then
      WriteLn(StdErr, 'model: the completion message to ', Path, ' was not sent');
  end;
  CloseSocket(S);
end;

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

{ ---------------------------------------------------------------- the model's structure }

procedure CollectDevices(D: emDevice);
var
  K: integer;
  V: emPhaseVar;
begin
  Devices.Add(D);
  for K := 0 to D._LLL.Count - 1 do
    AllLinks.Add(D._LLL[K]);
  for K := 0 to D._IOL.Count - 1 do
  begin
    V := emPhaseVar(D._IOL[K]);
    if V.V is emSignal then Signals.Add(V);
  end;
  for K := 0 to D._SPL.Count - 1 do
  begin
    V := emPhaseVar(D._SPL[K]);
    if V.V is emSignal then Signals.Add(V);
  end;
  for K := 0 to D._LDL.Count - 1 do
    CollectDevices(emDevice(D._LDL[K]));
end;

procedure AddActiveChart(C: emBChart);
var
  B: emBehaviour;
begin
  ActiveCharts.Add(C);
  if C.Current = nil then exit;
  B := C.Current.Beh;
  if B is emBChart then
    AddActiveChart(emBChart(B))
  else if B is emCFunction then
    ActiveCFs.Add(B);
end;

{ Orders the links and the link-fed formulas so that each runs after what it reads. }
procedure OrderPropagation;
var
  Items: array of TPropItem;
  State: array of byte;
  Cyclic: boolean;
  N, K, J: integer;
  CF: emCFunction;

  procedure AddItem(const It: TPropItem);
  begin
    Items[N] := It;
    Inc(N);
  end;

  function Writer(V: emPhaseVar): integer;
  begin
    if (V <> nil) and (V._Tag > 0) then Result := V._Tag - 1 else Result := -1;
  end;

var
  It: TPropItem;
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
    Inc(K, emCFunction(ActiveCFs[J])._IOF.Count);
  SetLength(Items, K);
  for J := 0 to AllLinks.Count - 1 do
  begin
    It.Kind := pkLink;
    It.Link := emLink(AllLinks[J]);
    It.F := nil;
    It.Owner := nil;
    It.SrcP := RealSlotOf(It.Link.Src.V);
    It.DstP := RealSlotOf(It.Link.Dst.V);
    if (It.SrcP = nil) or (It.DstP = nil) then
    begin
      It.SrcP := nil;
      It.DstP := nil;
    end;
    AddItem(It);
  end;
  for J := 0 to ActiveCFs.Count - 1 do
  begin
    CF := emCFunction(ActiveCFs[J]);
    for K := 0 to CF._IOF.Count - 1 do
    begin
      It.Kind := pkFormula;
      It.Link := nil;
      It.F := emInOutFormula(CF._IOF[K]);
      It.Owner := CF;
      It.SrcP := nil;
      It.DstP := nil;
      AddItem(It);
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
function PlaceSlots(L: TList; var Slots: array of TSlot; Off: integer): integer; forward;
procedure TakeHotSlots(const Slots: array of TSlot; Put: PHotPut; Call: PHotCall;
                       var Refs: PPDouble); forward;
function RefsOfSlots(const Slots: array of TSlot): PtrUInt; forward;

{ ColP := the slots of the columns' reals (taken again whenever the active behaviours change,
  so that a value object replaced meanwhile is not missed). }
procedure TakeColumnStorage;
var
  K: integer;
begin
  SetLength(ColP, Length(ColArr));
  for K := 0 to High(ColArr) do ColP[K] := RealSlotOf(ColArr[K].V);
end;

procedure RebuildActive;
var
  K, J: integer;
  Refs: PPDouble;
  D: emDevice;
  CF: emCFunction;
  C: emBChart;
begin
  ActiveCharts.Clear;
  ActiveCFs.Clear;
  DEs.Clear;
  AEs.Clear;
  for K := 0 to Devices.Count - 1 do
  begin
    D := emDevice(Devices[K]);
    if D._mainBC <> nil then
      AddActiveChart(D._mainBC);
  end;
  for K := 0 to ActiveCFs.Count - 1 do
  begin
    CF := emCFunction(ActiveCFs[K]);
    for J := 0 to CF._DEL.Count - 1 do DEs.Add(CF._DEL[J]);
    for J := 0 to CF._AEL.Count - 1 do AEs.Add(CF._AEL[J]);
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
  for K := 0 to ActiveCFs.Count - 1 do CFArr[K] := emCFunction(ActiveCFs[K]);
  SetLength(SBSArr, Length(CFArr));
  J := 0;
  for K := 0 to High(CFArr) do
    if Assigned(CFArr[K]._SBS) then
    begin
      SBSArr[J] := CFArr[K];
      Inc(J);
    end;
  SetLength(SBSArr, J);
  { A row between the integrator's points needs the model evaluated only when one of its
    columns is not an integrated variable (a formula's or a link's value, or a state that
    actions set); else the integrated values are all it shows. }
  for K := 0 to High(DEArr) do DEArr[K].Eq.Variable._Tag := -1;
  for K := 0 to High(AEArr) do AEArr[K].Eq.Variable._Tag := -1;
  RowsNeedModel := false;
  for K := 0 to Columns.Count - 1 do
    if emPhaseVar(Columns[K])._Tag <> -1 then RowsNeedModel := true;
  for K := 0 to High(DEArr) do DEArr[K].Eq.Variable._Tag := 0;
  for K := 0 to High(AEArr) do AEArr[K].Eq.Variable._Tag := 0;
  SolverState := 1;
  AnyWatched := false;
  for K := 0 to ActiveCharts.Count - 1 do
  begin
    C := emBChart(ActiveCharts[K]);
    if C.Current <> nil then
      for J := 0 to C.Current.OutTr.Count - 1 do
        if emTransition(C.Current.OutTr[J]).IsWatched then AnyWatched := true;
  end;
  SetLength(Y, NX + NZ);
  OrderPropagation;
  TakeColumnStorage;
end;

function PlaceSlots(L: TList; var Slots: array of TSlot; Off: integer): integer;
var
  K: integer;
  X: variant;
begin
  for K := 0 to L.Count - 1 do
  begin
    Slots[K].Eq := emRightPart(L[K]);
    Slots[K].Off := Off;
    Slots[K].Variable := Slots[K].Eq.Variable;
    Slots[K].RP := Slots[K].Eq.RP;
    Slots[K].RealRP := Slots[K].Eq.RealRP;
    Slots[K].P := RealSlotOf(Slots[K].Variable.V);
    X := Slots[K].Eq.Variable.V.V;
    Slots[K].IsArray := VarIsArray(X);
    if Slots[K].IsArray then
    begin
      Slots[K].Rows := VarArrayHighBound(X, 1);
      if VarArrayDimCount(X) > 1 then Slots[K].Cols := VarArrayHighBound(X, 2)
      else Slots[K].Cols := 1;
    end
    else
    begin
      Slots[K].Rows := 1;
      Slots[K].Cols := 1;
    end;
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
    if ByRefs(Slots[K]) then Inc(Result, Length(Slots[K].Eq.Refs));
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
      for J := 0 to High(Eq.Refs) do
      begin
        Refs^ := Eq.Refs[J];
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

{ ---------------------------------------------------------------- evaluation }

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

{ ---------------------------------------------------------------- transitions }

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

procedure RunActions(P: TProcObj; const What: ansistring; El: emElement);
begin
  if not Assigned(P) then exit;
  ActionText := '';
  try
    P();
  except
    on E: emRunError do raise;
    on E: Exception do
      raise emRunError.CreateAt(What + ' ' + El.Path, ModelTime, ActionFailure(E, El._Dev));
  end;
  ActionText := '';
end;

procedure EnterNode(N: emBChartNode);
begin
  ActionText := '';
  try
    N.Init;
  except
    on E: emRunError do raise;
    on E: Exception do
      raise emRunError.CreateAt('entry into node ' + N.Path, ModelTime,
                                ActionFailure(E, N.Chart));
  end;
  ActionText := '';
end;

procedure Fire(T: emTransition);
var
  C: emBChart;
begin
  { An instant of equality it was told of counts for this firing alone. }
  T.SpendMet;
  C := T.Src.Chart;
  ActionText := '';
  try
    C.Current.Leave;
  except
    on E: emRunError do raise;
    on E: Exception do
      raise emRunError.CreateAt('exit from node ' + C.Current.Path, ModelTime,
                                ActionFailure(E, C));
  end;
  if T.SE <> nil then
    T.Consumed := emSignal(T.SE.V).Serial;
  RunActions(T.A, 'actions of transition', T);
  { Firing at its deadline, the target is entered at the deadline's exact time. }
  if Assigned(T.TE) and (ModelTime = T.Deadline) then
    EntryTimeLo := T.DeadlineLo
  else
    EntryTimeLo := 0;
  try
    EnterNode(T.Dst);
  finally
    EntryTimeLo := 0;
  end;
end;

procedure SolveAlgebraic; forward;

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
      Fail('chart ' + C.Path, 'its AFTER delays pile up: ' + IntToStr(MaxCloseFirings + 1) +
           ' firings on delays in a row, each less than ' + FloatText(Span) +
           ' after the one before; the run cannot get past them (last: ' + T._Id + ')', Now);
    exit;
  end;
  if not T.IsWatched then exit;
  if PiledUp(T.Fired, T.LastFiring, T.CloseFirings, Now, Span) then
    Fail('transition ' + T.Path, 'its events pile up: ' + IntToStr(MaxCloseFirings + 1) +
         ' firings in a row, each less than ' + FloatText(Span) +
         ' after the one before; the run cannot get past them', Now);
end;

{ Fires transitions at time Now until none is enabled; True when any fired. In each round,
  every active chart fires the first enabled transition of its current node, in device order;
  the formulas and links are brought up to date between rounds. }
function ProcessInstant(Now: double): boolean;
var
  Rounds, K, J: integer;
  C: emBChart;
  T, Last: emTransition;
  Charts: array of emBChart;
begin
  Result := false;
  ModelTime := Now;
  Rounds := 0;
  repeat
    Last := nil;
    SetLength(Charts, ActiveCharts.Count);
    for K := 0 to ActiveCharts.Count - 1 do
      Charts[K] := emBChart(ActiveCharts[K]);
    for K := 0 to High(Charts) do
    begin
      C := Charts[K];
      if C.Current = nil then continue;
      for J := 0 to C.Current.OutTr.Count - 1 do
      begin
        T := emTransition(C.Current.OutTr[J]);
        if Enabled(T, Now) then
        begin
          CountFiring(T, Now);
          Fire(T);
          Last := T;
          break;
        end;
      end;
    end;
    if Last <> nil then
    begin
      Result := true;
      if Now > 0 then EventsRestarted := true;
      Inc(Rounds);
      if Rounds > MaxRoundsPerInstant then
        Fail('chart ' + Last.Src.Chart.Path, 'more than ' + IntToStr(MaxRoundsPerInstant) +
             ' rounds of transitions at one instant (last: ' + Last._Id + ')', Now);
      RebuildActive;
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

{ ---------------------------------------------------------------- algebraic equations }

type
  { How an iteration for the algebraic equations ended: solved (the largest residual within
    AbsTol), singular at the start values (the equations do not determine an unknown there),
    stopped short of a solution, or failed at the start values (the model's arithmetic fails
    there or a residual is no number). }
  TAlgebraicEnd = (aeSolved, aeSingular, aeStalled, aeStartFailed);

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
    Result := true;
    ModelFPUOn;
    try
      Assign(T, @Y[0]);
      Residuals(@V[0]);
    except
      on E: Exception do
      begin
        if Start then
        begin
          DescribeError(E, Element, Msg);
          Cause := Element + ': ' + Msg;
        end;
        Result := false;
      end;
    end;
    ClearCurrent;
    SetExceptionMask(AllFPU);
    if not Result then exit;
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

{ ---------------------------------------------------------------- callbacks }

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

procedure WriteRow(T: double); forward;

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

{ ---------------------------------------------------------------- relations inside a step }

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

{ Cross := the relations of the watched transitions of the current nodes; CrossOn when the
  integrator's continuous extension lets them be followed inside its steps. }
procedure CollectCrossings;
var
  K, J, I, N: integer;
  C: emBChart;
  T: emTransition;
begin
  N := 0;
  SetLength(Cross, 0);
  for K := 0 to ActiveCharts.Count - 1 do
  begin
    C := emBChart(ActiveCharts[K]);
    if C.Current = nil then continue;
    for J := 0 to C.Current.OutTr.Count - 1 do
    begin
      T := emTransition(C.Current.OutTr[J]);
      if not T.IsWatched then continue;
      for I := 0 to High(T.Crossings) do
      begin
        SetLength(Cross, N + 1);
        SetLength(CrossTr, N + 1);
        SetLength(CrossSlot, N + 1);
        Cross[N] := T.Crossings[I];
        CrossTr[N] := T;
        CrossSlot[N] := I;
        Inc(N);
      end;
    end;
  end;
  CrossOn := DenseRows and (N > 0);
  SetLength(CrossStart, N);
  SetLength(CrossPendSide, N);
end;

{ Forgets the instants of equality the transitions were told of. }
procedure ClearMetOwners;
var
  K: integer;
begin
  for K := 0 to High(MetOwners) do MetOwners[K].ClearMet;
  SetLength(MetOwners, 0);
end;

{ Whether a relation of comparison Op holds when its left side minus its right side is G. }
function RelationHolds(Op: integer; G: double): boolean; inline;
begin
  case Op of
    9: Result := G < 0;
    10: Result := G = 0;
    11: Result := G > 0;
    12: Result := G <> 0;
    13: Result := G >= 0;
  else
    Result := G <= 0;
  end;
end;

{ Whether relation I is followed by its difference's sign (=, <> and the places where a
  formula changes form) rather than by whether it holds. }
function BySign(I: integer): boolean; inline;
begin
  Result := (Cross[I].Op = 0) or (Cross[I].Op = 10) or (Cross[I].Op = 12);
end;

{ The size of relation I's difference within which its sign is not yet told; 0 none. }
function BandOf(I: integer): double; inline;
begin
  Result := CrossTr[I].Crossings[CrossSlot[I]].Band;
end;

{ The side of relation I where its difference is G: for a comparison of order whether it holds
  (0 or 1); for the others the sign (-1, 0, 1), within the band after an instant of equality
  the sign of the step's first point past it. A relation turns over between two points where
  its sides differ. }
function SideOf(I: integer; G: double): integer;
begin
  if not BySign(I) then
    Result := Ord(RelationHolds(Cross[I].Op, G))
  else if (BandOf(I) > 0) and (Abs(G) <= BandOf(I)) then
    Result := CrossPendSide[I]
  else if G > 0 then
    Result := 1
  else if G < 0 then
    Result := -1
  else
    Result := 0;
end;

{ The relations' values at T into Values, the model's integrated values being Z (nil: already
  put in at T); False when one cannot be computed (an error, or no number). }
function CrossValues(T: double; Z: PDouble; Values: PDouble): boolean;
var
  K: integer;
  X: double;
begin
  Result := true;
  try
    if Z <> nil then Assign(T, Z);
    for K := 0 to High(Cross) do
    begin
      X := Cross[K].G();
      if IsNan(X) then exit(false);
      Values[K] := X;
    end;
  except
    on E: Exception do Result := false;
  end;
end;

{ The relations' values at S inside the step just accepted, from its continuous extension. }
function CrossAt(S: double; Values: PDouble): boolean;
begin
  if DenseStatus(S) <> 0 then exit(false);
  Result := CrossValues(S, @DenseY[0], Values);
end;

{ Adds the point S with the relations' values G to the points of the step, in time order. }
procedure AddPoint(S: double; G: PDouble);
var
  NC, K, J: integer;
begin
  NC := Length(Cross);
  if Length(SmpT) <= SmpN then
  begin
    SetLength(SmpT, 2 * SmpN + 4);
    SetLength(SmpG, (2 * SmpN + 4) * NC);
  end;
  if Length(SmpG) < (SmpN + 1) * NC then SetLength(SmpG, Length(SmpT) * NC);
  J := SmpN;
  while (J > 0) and (SmpT[J - 1] > S) do
  begin
    SmpT[J] := SmpT[J - 1];
    for K := 0 to NC - 1 do SmpG[J * NC + K] := SmpG[(J - 1) * NC + K];
    Dec(J);
  end;
  SmpT[J] := S;
  for K := 0 to NC - 1 do SmpG[J * NC + K] := G[K];
  Inc(SmpN);
end;

{ The side of relation I at point J of the step. }
function SideAt(I, J: integer): integer; inline;
begin
  Result := SideOf(I, SmpG[J * Length(Cross) + I]);
end;

{ The first pair of neighbouring points (J, J + 1) between which a relation turns over; -1
  when none does. }
function FirstTurn: integer;
var
  I, J: integer;
begin
  for J := 0 to SmpN - 2 do
    for I := 0 to High(Cross) do
      if SideAt(I, J) <> SideAt(I, J + 1) then exit(J);
  Result := -1;
end;

{ A point where a relation may turn over and back between points Lo..Hi that all give it the
  same side: the lowest point of the parabola through three neighbouring points, when it dips
  towards zero. Returns a time strictly between the points, before Limit and away from the
  points (EventTol), or NaN for none. }
function DipPoint(Lo, Hi: integer; Limit: double): double;
var
  NC, I, J: integer;
  TA, TB, TC, FA, FB, FC, S, D1, D2, C2, TV, FV, Low: double;
begin
  Result := NaN;
  NC := Length(Cross);
  for J := Lo to Hi - 2 do
    for I := 0 to NC - 1 do
    begin
      TA := SmpT[J]; TB := SmpT[J + 1]; TC := SmpT[J + 2];
      FA := SmpG[J * NC + I]; FB := SmpG[(J + 1) * NC + I]; FC := SmpG[(J + 2) * NC + I];
      if FB > 0 then S := 1 else if FB < 0 then S := -1 else continue;
      FA := S * FA; FB := S * FB; FC := S * FC;
      if (FA <= 0) or (FC <= 0) then continue;
      D1 := (FB - FA) / (TB - TA);
      D2 := (FC - FB) / (TC - TB);
      C2 := (D2 - D1) / (TC - TA);
      if not (C2 > 0) then continue;
      TV := (TA + TB) / 2 - D1 / (2 * C2);
      if not ((TV > TA + EventTol / 2) and (TV < TC - EventTol / 2) and (TV < Limit) and
              (Abs(TV - TB) > EventTol / 2)) then continue;
      FV := FA + D1 * (TV - TA) + C2 * (TV - TA) * (TV - TB);
      Low := Min(FA, Min(FB, FC));
      if FV < Low / 2 then exit(TV);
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
  NC, I, K: integer;
  GA, GB, Rate, W: double;
begin
  Result := false;
  NC := Length(Cross);
  W := SmpT[J + 1] - SmpT[J];
  for I := 0 to NC - 1 do
  begin
    if SideAt(I, J) <> SideAt(I, J + 1) then continue;
    GA := SmpG[J * NC + I];
    GB := SmpG[(J + 1) * NC + I];
    { Both on one side of zero: a turn and back must cross it twice. }
    if not (((GA > 0) and (GB > 0)) or ((GA < 0) and (GB < 0))) then continue;
    Rate := 0;
    for K := Max(0, J - 1) to Min(SmpN - 2, J + 1) do
      Rate := Max(Rate, Abs(SmpG[(K + 1) * NC + I] - SmpG[K * NC + I]) /
                        (SmpT[K + 1] - SmpT[K]));
    if Abs(GA) + Abs(GB) < RateSafety * Rate * W then exit(true);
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
end;

{ Narrows the turn of relation I between the points J and J + 1 of the step, to EventTol by the
  Illinois form of the false position. Every point valued on the way joins the points of the
  step, so that another relation turning over and back between J and J + 1 (a brief window
  beside the turn) is seen there as a turn of its own. False when a value cannot be computed. }
function LocateTurn(I, J: integer): boolean;
var
  NC, Side, Count, LSide: integer;
  L, R, FL, FR, S, Width, Before: double;
  GS: array of double;
begin
  Result := true;
  NC := Length(Cross);
  SetLength(GS, NC);
  L := SmpT[J];
  R := SmpT[J + 1];
  FL := SmpG[J * NC + I];
  FR := SmpG[(J + 1) * NC + I];
  LSide := SideOf(I, FL);
  Side := 0;
  Count := 0;
  Before := R - L;
  while R - L > EventTol do
  begin
    Width := R - L;
    Inc(Count);
    { Every third try the bracket must have halved, else it is halved. }
    if (Count mod 3 = 0) and (Width > Before / 2) then
      S := L + Width / 2
    else if (FL * FR < 0) then
      S := R - FR * (R - L) / (FR - FL)
    else
      S := L + Width / 2;
    if Count mod 3 = 0 then Before := Width;
    if not ((S > L) and (S < R)) then S := L + Width / 2;
    if not ((S > L) and (S < R)) then break;
    if not CrossAt(S, @GS[0]) then exit(false);
    AddPoint(S, @GS[0]);
    if SideOf(I, GS[I]) <> LSide then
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

{ Looks inside the step just accepted, from WatchPrevT to TEnd (the model's values there put
  in already), for the first point where a watched relation turns over and a watched transition
  then holds: every relation is followed on the step's continuous extension, at its ends and
  middle and where a parabola through neighbouring points dips towards zero (a relation true
  only briefly); the earliest turn is located to EventTol and the transitions are asked there.
  A relation = or <> whose difference passes zero there counts as equal at that point (its
  transition is told so); after the instant its sign is not told until the difference leaves
  the size it had at the point, so that the same passing is not found again.
  A turn after which no transition holds is passed and the search goes on from it. Result: 1
  found (WatchT and WatchY the point, on the side where the relation turned), 0 none (then
  CrossStart holds the values at TEnd), -1 the relations could not be followed in this step. }
function FindCrossing(TEnd: double): integer;
var
  NC, I, J, K, Points, Turns, SL, SR: integer;
  Best, TV, B: double;
  GEnd, GT, GL, GBest: array of double;
  OK, AnyMet: boolean;
begin
  NC := Length(Cross);
  SetLength(GEnd, NC);
  SetLength(GT, NC);
  SetLength(GL, NC);
  SetLength(GBest, NC);
  OK := CrossValues(TEnd, nil, @GEnd[0]);
  if not OK or not CrossStartOK or (TEnd <= WatchPrevT) then
  begin
    CrossStartOK := OK;
    if OK then for K := 0 to NC - 1 do CrossStart[K] := GEnd[K];
    if OK and (TEnd <= WatchPrevT) then exit(0);
    exit(-1);
  end;
  SmpN := 0;
  AddPoint(WatchPrevT, @CrossStart[0]);
  AddPoint(TEnd, @GEnd[0]);
  if TEnd - WatchPrevT > 2 * EventTol then
  begin
    if not CrossAt(WatchPrevT + (TEnd - WatchPrevT) / 2, @GT[0]) then exit(-1);
    AddPoint(WatchPrevT + (TEnd - WatchPrevT) / 2, @GT[0]);
  end;
  if not AddRowPoints(TEnd, @GT[0]) then exit(-1);
  { A relation whose sign is not yet told after an instant of equality takes, within its band,
    the sign of the step's first point past the band. }
  for I := 0 to NC - 1 do
  begin
    B := BandOf(I);
    if B <= 0 then continue;
    CrossPendSide[I] := Sign(GEnd[I]);
    for J := 0 to SmpN - 1 do
      if Abs(SmpG[J * NC + I]) > B then
      begin
        CrossPendSide[I] := Sign(SmpG[J * NC + I]);
        break;
      end;
  end;
  if not AddRatePoints(@GT[0]) then exit(-1);
  Points := 0;
  Turns := 0;
  Result := 0;

  repeat
    J := FirstTurn;
    { A relation that turns over and back between points before the first turn. }
    if Points < MaxStepPoints then
    begin
      if J >= 0 then TV := DipPoint(0, Min(J + 2, SmpN - 1), SmpT[J + 1])
      else TV := DipPoint(0, SmpN - 1, TEnd);
      if not IsNan(TV) then
      begin
        if not CrossAt(TV, @GT[0]) then exit(-1);
        AddPoint(TV, @GT[0]);
        Inc(Points);
        continue;
      end;
    end;
    if J < 0 then break;
    { The earliest turn, between points J and J + 1: narrowed first, then looked at again (a
      point valued on the way may show an earlier turn). }
    TV := SmpT[J] + (SmpT[J + 1] - SmpT[J]) / 2;
    if (SmpT[J + 1] - SmpT[J] > EventTol) and (TV > SmpT[J]) and (TV < SmpT[J + 1]) then
    begin
      Inc(Turns);
      if Turns > 4 * MaxStepPoints then exit(-1);
      for I := 0 to NC - 1 do
        if SideAt(I, J) <> SideAt(I, J + 1) then
        begin
          if not LocateTurn(I, J) then exit(-1);
          break;
        end;
      continue;
    end;
    Best := SmpT[J + 1];
    for K := 0 to NC - 1 do
    begin
      GL[K] := SmpG[J * NC + K];
      GBest[K] := SmpG[(J + 1) * NC + K];
    end;
    { The relations = and <> whose difference passed zero between the two points are equal
      at the turn. }
    AnyMet := false;
    for I := 0 to NC - 1 do
      if (Cross[I].Op = 10) or (Cross[I].Op = 12) then
      begin
        SL := SideOf(I, GL[I]);
        SR := SideOf(I, GBest[I]);
        if (SL <> SR) and (SL <> 0) then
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
    if WatchedHolds(Best) then
    begin
      WatchT := Best;
      for K := 0 to NX + NZ - 1 do WatchY[K] := DenseY[K];
      for I := 0 to NC - 1 do
        with CrossTr[I].Crossings[CrossSlot[I]] do
          if Met then
            Band := 2 * Max(Abs(GL[I]), Abs(GBest[I]))
          else if (Band > 0) and (Abs(GBest[I]) > Band) then
            Band := 0;
      exit(1);
    end;
    if AnyMet then ClearMetOwners;
    { No transition holds after the turn: on from it. }
    K := J + 1;
    for I := K to SmpN - 1 do
    begin
      SmpT[I - K] := SmpT[I];
      Move(SmpG[I * NC], SmpG[(I - K) * NC], NC * SizeOf(double));
    end;
    SmpN := SmpN - K;
    Inc(Turns);
    if Turns > 4 * MaxStepPoints then exit(-1);
  until false;
  for K := 0 to NC - 1 do CrossStart[K] := GEnd[K];
  { A band is left once the step ends past it. }
  for I := 0 to NC - 1 do
    with CrossTr[I].Crossings[CrossSlot[I]] do
      if (Band > 0) and (Abs(GEnd[I]) > Band) then Band := 0;
end;

procedure Watch(n: PInt32; t, yy: PDouble; flag: PInt32); cdecl;
var
  K: integer;
  Hit, RunsModel, Located: boolean;
  Found: integer;
begin
  Inc(Steps);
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
      Hit := WatchedHolds(t^);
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

{ ---------------------------------------------------------------- integration }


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
  Mask: TFPUExceptionMask;
begin
  Result := '';
  if NX = 0 then exit;
  SetLength(DY, NX);
  Mask := GetExceptionMask;
  try
    try
      ModelFPUOn;
      Assign(T, @Y[0]);
      Derivatives(@DY[0]);
    except
      on E: Exception do exit('');
    end;
  finally
    ClearCurrent;
    ClearExceptions(false);
    SetExceptionMask(Mask);
  end;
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
  N, M, LRW, LIW, IOut, Status, Method: Int32;
  RT, AT, T0, TCall: double;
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
  CallbackFailed := false;
  TrialFailed := false;
  CallTrialFailed := false;
  ModelFPUOff;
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
  if Watching and CrossOn and (T > WatchPrevT) then
  begin
    if FindCrossing(T) = 1 then
    begin
      DenseRowsUpTo(WatchT, false, T, @Y[0]);
      WatchHit := true;
      WatchLocated := true;
      SolverState := 1;
      exit;
    end;
    Assign(T, @Y[0]);
  end;
  if Watching and WatchedHolds(T) then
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
begin
  WatchHit := false;
  WatchLocated := false;
  { The instant an equality was located at is over. }
  ClearMetOwners;
  SetLength(WatchPrevY, NX + NZ);
  SetLength(WatchY, NX + NZ);
  WatchPrevT := T;
  WatchPrevY := Copy(Y, 0, Length(Y));
  CrossOn := false;
  if AnyWatched and DenseRows and (NX > 0) then
  begin
    CollectCrossings;
    if CrossOn then CrossStartOK := CrossValues(T, @Y[0], @CrossStart[0]);
  end;
  Integrate(T, TOut, true);
  if not WatchHit then exit(false);
  if WatchLocated then
  begin
    Y := Copy(WatchY, 0, Length(WatchY));
    T := WatchT;
    SolverState := 1;
    Assign(T, @Y[0]);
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

{ ---------------------------------------------------------------- results }

{ The columns: the outputs, then the states (a main chart's local states among them) of every
  instance at every depth under the test bench, each instance before the instances inside it;
  signals are left out. }
procedure CollectColumns;
var
  K, J: integer;
  D: emDevice;
  V: emPhaseVar;
begin
  for K := 0 to Devices.Count - 1 do
  begin
    D := emDevice(Devices[K]);
    if D = Root then continue;
    for J := 0 to D._IOL.Count - 1 do
    begin
      V := emPhaseVar(D._IOL[J]);
      { A signal holds a value only inside the instant it is sent at, which no row shows. }
      if (V is emOutput) and not (V.V is emSignal) then Columns.Add(V);
    end;
    for J := 0 to D._SPL.Count - 1 do
    begin
      V := emPhaseVar(D._SPL[J]);
      if (V is emState) and (V._Dev = D) and not (V.V is emSignal) then Columns.Add(V);
    end;
  end;
end;

function CellText(const X: variant): ansistring;
begin
  case TVarData(X).vType of
    varBoolean: if boolean(X) then Result := '1' else Result := '0';
    varSingle, varDouble, varCurrency: Result := FloatText(double(X));
    varEmpty, varNull: Result := '';
  else
    if VarIsArray(X) then Result := '"' + ValToString(X) + '"'
    else if VarIsNumeric(X) then Result := VarToStr(X)
    else Result := '"' + StringReplace(VarToStr(X), '"', '""', [rfReplaceAll]) + '"';
  end;
end;

procedure OpenResults;
var
  K: integer;
  Line: ansistring;
begin
  if ResultsName = '' then
    ResultsName := ChangeFileExt(ExtractFileName(ParamStr(0)), '') + '.csv';
  if ExtractFilePath(ResultsName) = '' then
    ResultsPath := ModelFolder + ResultsName
  else
    ResultsPath := ResultsName;
  if not ResultsCreate(ResultsPath) then
    Fail('', 'cannot create the results file ' + ResultsPath, 0);
  if LoadMathLibrary then
    Shortest := TShortest(GetProcedureAddress(MathLib, 'FLOAT_QXS_mp_shortest'));
  SetLength(RowBuf, 64 * (Columns.Count + 1));
  SetLength(ColArr, Columns.Count);
  for K := 0 to Columns.Count - 1 do ColArr[K] := emPhaseVar(Columns[K]);
  TakeColumnStorage;
  { Each column is named by its dotted path from the test bench: "Dev_1.tank.level". }
  Line := 'time';
  for K := 0 to Columns.Count - 1 do
    Line := Line + ',' + emPhaseVar(Columns[K]).Path;
  ResultsRowText(Line);
  if Columns.Count = 0 then
    WriteLn(StdErr, 'model: warning: the results file ', ResultsPath, ' holds no column besides ',
            'time: no instance of the test bench has an output or a state at any depth');
end;

{ The row's text in one pass into RowBuf, ended by a zero byte; its length. Formatting leaves no
  floating-point state behind for the model. }
function BuildRow(T: double): integer;
var
  K, Len: integer;
  L: Int32;
  P: PDouble;
  Mask: TFPUExceptionMask;

  procedure Room(Extra: integer);
  begin
    if Len + Extra > Length(RowBuf) then
      SetLength(RowBuf, 2 * (Len + Extra));
  end;

  procedure PutText(const S: ansistring);
  begin
    Room(Length(S));
    if S <> '' then Move(S[1], RowBuf[Len], Length(S));
    Inc(Len, Length(S));
  end;

  { The rarer cells, in routines of their own, so that the texts they make need no
    bookkeeping in the loop over the common ones. }
  procedure PutRealText(X: double);
  begin
    PutText(FloatText(X));
  end;

  procedure PutCell(const X: variant);
  begin
    if TVarData(X).vType = varDouble then
      PutRealText(TVarData(X).vDouble)
    else
      PutText(CellText(X));
  end;

begin
  Mask := LibraryFPUEnter;
  Len := 0;
  Room(33);
  if @Shortest <> nil then
  begin
    Shortest(@T, @RowBuf[0], @L);
    Len := L;
  end
  else
    PutRealText(T);
  for K := 0 to High(ColArr) do
  begin
    { A real (the common cell) goes straight into the row: the separator and at most 32
      characters. }
    if Len + 33 > Length(RowBuf) then Room(33);
    RowBuf[Len] := ',';
    Inc(Len);
    P := ColP[K];
    if (P <> nil) and SlotHoldsReal(P) and (@Shortest <> nil) then
    begin
      Shortest(P, @RowBuf[Len], @L);
      Inc(Len, L);
    end
    else
      PutCell(ColArr[K].V.V);
  end;
  Room(1);
  RowBuf[Len] := #0;
  Result := Len;
  LibraryFPULeave(Mask);
end;

function RowText(T: double): ansistring;
var
  Len: integer;
begin
  Len := BuildRow(T);
  SetString(Result, PAnsiChar(@RowBuf[0]), Len);
end;

procedure WriteLine(const Line: ansistring);
begin
  ResultsRowText(Line);
end;

{ A row goes to the results from the row buffer itself, without a string of its own. }
procedure WriteRow(T: double);
begin
  ResultsRow(@RowBuf[0], BuildRow(T));
end;

{ ---------------------------------------------------------------- the run }

procedure Simulate;
var
  T, TOut, TNext, Deadline: double;
  K, J: integer;
  C: emBChart;
  Tr: emTransition;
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
    if emDevice(Devices[K])._mainBC <> nil then
      emDevice(Devices[K])._mainBC._Initialize;
  OpenResults;
  RebuildActive;
  ReadState;
  Assign(T, @Y[0]);
  if NZ > 0 then SolveAlgebraic;
  ProcessInstant(T);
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
    Deadline := Infinity;
    for K := 0 to ActiveCharts.Count - 1 do
    begin
      C := emBChart(ActiveCharts[K]);
      if C.Current = nil then continue;
      for J := 0 to C.Current.OutTr.Count - 1 do
      begin
        Tr := emTransition(C.Current.OutTr[J]);
        if Assigned(Tr.TE) and (Tr.Deadline > T) and (Tr.Deadline < Deadline) then
          Deadline := Tr.Deadline;
      end;
    end;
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
  StartedAt := GetTickCount64;
  SetUpAt := StartedAt;
  Devices := TList.Create;
  AllLinks := TList.Create;
  Signals := TList.Create;
  ActiveCharts := TList.Create;
  ActiveCFs := TList.Create;
  DEs := TList.Create;
  AEs := TList.Create;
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
    Simulate;
    Now := GetTickCount64;
    { The rows still waiting reach the file before the run is reported done. }
    if not ResultsClose(CloseError) then
    begin
      WriteLn(StdErr, 'model: ', CloseError);
      Result := 1;
    end
    else
      WriteLn('Simulated to t=', FloatText(ModelTime), ': ', Steps, ' steps, ', Evaluations,
              ' evaluations, ', FloatText((Now - SetUpAt) / 1000), ' s (',
              FloatText((SetUpAt - StartedAt) / 1000), ' s to set up); results in ', ResultsPath);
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
