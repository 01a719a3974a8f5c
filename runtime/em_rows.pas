{ The rows of the results: the columns, the results file's header and one row's text, written
  with the numerical library's shortest round-trip format of reals when it is at hand. }
{$OPTIMIZATION ON}
unit em_rows;
{$mode delphi}
interface

uses SysUtils, Variants, Math,
     em_glob, em_basic, em_value, em_var, em_str, em_results, qx_pdf,
     em_simstate, em_simerr, em_settings, em_structure;

procedure CollectColumns;
procedure OpenResults;
function RowText(T: double): ansistring;
procedure WriteLine(const Line: ansistring);
procedure WriteRow(T: double);

{ How far a long run has come, every 2 s while it runs (see QX_PROGRESS): "t=<reached> of
  <EndTime> (<percent> %), <steps> steps, <events> events". On a terminal (standard error) the
  line is written over in place and wiped by EndProgress, so that the summary line stands alone;
  with QX_PROGRESS set (the workbench sets it to read the lines from standard output) each report
  is a line of standard output of its own, "Progress: " and the same text, and a number of
  seconds as its value sets the time between reports (0: at every step). Without either,
  nothing. The results file never sees it. }
procedure ShowProgress(T: double);
procedure EndProgress;

implementation

uses termio;

var
  { 0 not decided yet, 1 nothing, 2 on the terminal, 3 as lines of standard output. }
  ProgressMode: integer = 0;
  ProgressMs: QWord = 2000;
  ProgressDue: QWord = 0;
  ProgressShown: boolean = false;
  { The room a row is made in at the end of the results' buffer: the separator and the longest
    text of a real for every column and the time, more once a longer row was met. }
  RowRoom: integer = 0;

function ProgressText(T: double): ansistring;
var
  Percent: double;
begin
  Result := 't=' + FloatText(T) + ' of ' + FloatText(EndTime);
  if EndTime > 0 then
  begin
    Percent := Max(0.0, Min(100.0, 100.0 * T / EndTime));
    Result := Result + ' (' + IntToStr(Trunc(Percent)) + ' %)';
  end;
  Result := Result + ', ' + IntToStr(Steps) + ' steps, ' + IntToStr(EventInstants) + ' events';
end;

procedure ShowProgress(T: double);
var
  Now: QWord;
  Asked: ansistring;
  Seconds: double;
begin
  if ProgressMode = 1 then exit;
  Now := GetTickCount64;
  if ProgressMode = 0 then
  begin
    Asked := GetEnvironmentVariable('QX_PROGRESS');
    if Asked <> '' then
    begin
      ProgressMode := 3;
      Seconds := StrToFloatDef(Asked, 2.0, DefaultFormatSettings);
      if (Seconds >= 0) and (Seconds <= 3600) then ProgressMs := Round(1000 * Seconds);
    end
    else if IsATTY(2) = 1 then ProgressMode := 2
    else ProgressMode := 1;
    ProgressDue := Now + ProgressMs;
    if ProgressMs > 0 then exit;
  end;
  if Now < ProgressDue then exit;
  ProgressDue := Now + ProgressMs;
  if ProgressMode = 3 then
  begin
    WriteLn('Progress: ', ProgressText(T));
    Flush(Output);
  end
  else
  begin
    Write(StdErr, #13, ProgressText(T), #27'[K');
    Flush(StdErr);
    ProgressShown := true;
  end;
end;

procedure EndProgress;
begin
  if not ProgressShown then exit;
  Write(StdErr, #13#27'[K');
  Flush(StdErr);
  ProgressShown := false;
end;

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
    D := emDevice(Devices.List^[K]);
    if D = Root then continue;
    { A variable's class is told by its own first, the class of nearly every variable (an
      input is never an output). }
    for J := 0 to D._IOL.Count - 1 do
    begin
      V := emPhaseVar(D._IOL.List^[J]);
      { A signal holds a value only inside the instant it is sent at, which no row shows; a real
        (a value with a slot) is never one, and is told so without asking its class. }
      if (V.ClassType <> emInput) and ((V.ClassType = emOutput) or (V is emOutput)) and
         (((V.V <> nil) and (V.V._Slot <> nil)) or not (V.V is emSignal)) then Columns.Add(V);
    end;
    for J := 0 to D._SPL.Count - 1 do
    begin
      V := emPhaseVar(D._SPL.List^[J]);
      { A parameter, the other variable of the list, is no state. }
      if (V.ClassType <> emParam) and ((V.ClassType = emState) or (V is emState)) and
         (V._Dev = D) and
         (((V.V <> nil) and (V.V._Slot <> nil)) or not (V.V is emSignal)) then
        Columns.Add(V);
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

{ S's characters written at Dst, Dst left after them: the header's names are a few characters
  each, shorter than a call to Move is worth. }
procedure PutText(var Dst: PAnsiChar; const S: ansistring); inline;
var
  K: integer;
  Src: PAnsiChar;
begin
  Src := Pointer(S);
  for K := 1 to Length(S) do
  begin
    Dst^ := Src^;
    Inc(Dst);
    Inc(Src);
  end;
end;

{ C written at Dst, Dst left after it. }
procedure PutChar(var Dst: PAnsiChar; C: AnsiChar); inline;
begin
  Dst^ := C;
  Inc(Dst);
end;

procedure OpenResults;
var
  K, HeadLen, Need: integer;
  Head, OwnerPath: ansistring;
  Dst: PAnsiChar;
  V: emPhaseVar;
  Dev, Owner: emElement;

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
  RowRoom := 33 * (Columns.Count + 1);
  SetLength(ColArr, Columns.Count);
  for K := 0 to Columns.Count - 1 do ColArr[K] := emPhaseVar(Columns.List^[K]);
  ColRead := Copy(ColArr, 0, Length(ColArr));
  TakeColumnStorage;
  { Each column is named by its dotted path from the test bench: "Dev_1.tank.level" (the path
    of its instance's owner, asked once for the instances that owner holds, its instance's name
    and its own: what the instance's Path is, without a string made for each instance). }
  { Head is this routine's own string (made by SetLength): its characters are written through
    a pointer, without asking for a unique copy at every write. }
  SetLength(Head, 16 * (Columns.Count + 1));
  Dst := PAnsiChar(Pointer(Head));
  PutText(Dst, 'time');
  HeadLen := 4;
  Dev := nil;
  Owner := nil;
  for K := 0 to Columns.Count - 1 do
  begin
    V := emPhaseVar(Columns.List^[K]);
    if V._Dev <> nil then
    begin
      { The columns of an instance follow each other, and the instances of an owner. }
      if V._Dev <> Dev then
      begin
        Dev := V._Dev;
        if Dev._Dev <> Owner then
        begin
          Owner := Dev._Dev;
          if Owner = nil then OwnerPath := '' else OwnerPath := Owner.Path;
        end;
      end;
      Need := HeadLen + Length(OwnerPath) + Length(Dev._Id) + Length(V._Id) + 3;
    end
    else
      Need := HeadLen + Length(V._Id) + 1;
    if Need > Length(Head) then SetLength(Head, 2 * Need);
    Dst := PAnsiChar(Pointer(Head)) + HeadLen;
    PutChar(Dst, ',');
    if V._Dev <> nil then
    begin
      if OwnerPath <> '' then
      begin
        PutText(Dst, OwnerPath);
        PutChar(Dst, '.');
      end;
      if (OwnerPath <> '') or (Dev._Id <> '') then
      begin
        PutText(Dst, Dev._Id);
        PutChar(Dst, '.');
      end;
    end;
    PutText(Dst, V._Id);
    HeadLen := Dst - PAnsiChar(Pointer(Head));
  end;
  ResultsRow(PAnsiChar(Head), HeadLen);
  if Columns.Count = 0 then
    WriteLn(StdErr, 'model: warning: the results file ', ResultsPath, ' holds no column besides ',
            'time: no instance of the test bench has an output or a state at any depth');
end;

{ The row's text in one pass into the Cap characters at Dst; its length, or -1 when it does
  not fit (Dst then holds nothing of use). Formatting leaves no floating-point state behind for
  the model. }
function FormatRow(T: double; Dst: PAnsiChar; Cap: integer): integer;
var
  K, Len: integer;
  L: Int32;
  P: PDouble;
  Mask: TFPUExceptionMask;

  { The rarer cells, in routines of their own, so that the texts they make need no
    bookkeeping in the loop over the common ones. False when the text does not fit. }
  function PutText(const S: ansistring): boolean;
  begin
    Result := Len + Length(S) <= Cap;
    if not Result then exit;
    if S <> '' then Move(S[1], Dst[Len], Length(S));
    Inc(Len, Length(S));
  end;

  function PutCell(const X: variant): boolean;
  begin
    if TVarData(X).vType = varDouble then
      Result := PutText(FloatText(TVarData(X).vDouble))
    else
      Result := PutText(CellText(X));
  end;

begin
  Result := -1;
  Mask := LibraryFPUEnter;
  try
    Len := 0;
    if @Shortest <> nil then
    begin
      if Cap < 32 then exit;
      Shortest(@T, Dst, @L);
      Len := L;
    end
    else if not PutText(FloatText(T)) then
      exit;
    for K := 0 to High(ColArr) do
    begin
      { A real (the common cell) goes straight into the row: the separator and at most 32
        characters. }
      if Len + 33 > Cap then exit;
      Dst[Len] := ',';
      Inc(Len);
      P := ColP[K];
      if (P <> nil) and SlotHoldsReal(P) and (@Shortest <> nil) then
      begin
        Shortest(P, @Dst[Len], @L);
        Inc(Len, L);
      end
      else if not PutCell(ColRead[K].V.V) then
        exit;
    end;
    Result := Len;
  finally
    LibraryFPULeave(Mask);
  end;
end;

{ The row's text in RowBuf, grown until it holds it; its length. }
function BuildRow(T: double): integer;
begin
  repeat
    Result := FormatRow(T, @RowBuf[0], Length(RowBuf));
    if Result < 0 then SetLength(RowBuf, 2 * Length(RowBuf));
  until Result >= 0;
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

{ A row is made in the results' own buffer, where it waits for the file; one that does not fit
  in the room asked for (a long text among its cells) is made in RowBuf and copied, and the room
  asked for grows to its size. }
procedure WriteRow(T: double);
var
  Len: integer;
begin
  Len := FormatRow(T, ResultsSpace(RowRoom), RowRoom);
  if Len >= 0 then
  begin
    ResultsAdd(Len);
    exit;
  end;
  Len := BuildRow(T);
  ResultsRow(@RowBuf[0], Len);
  if Len + 33 > RowRoom then RowRoom := Len + 33;
end;

end.
