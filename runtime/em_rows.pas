{ The rows of the results: the columns, the results file's header and one row's text, written
  with the numerical library's shortest round-trip format of reals when it is at hand. }
{$OPTIMIZATION ON}
unit em_rows;
{$mode delphi}
interface

uses SysUtils, Variants, Math,
     em_glob, em_value, em_var, em_str, em_results, qx_pdf,
     em_simstate, em_simerr, em_settings, em_structure;

procedure CollectColumns;
procedure OpenResults;
function RowText(T: double): ansistring;
procedure WriteLine(const Line: ansistring);
procedure WriteRow(T: double);

implementation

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
  ColRead := Copy(ColArr, 0, Length(ColArr));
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
      PutCell(ColRead[K].V.V);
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

end.
