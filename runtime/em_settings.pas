{ The model program's command line, its settings file (model.ini) and the completion message it
  sends when the run ends. }
{$OPTIMIZATION ON}
unit em_settings;
{$mode delphi}
interface

uses SysUtils, Classes, Math, Sockets, BaseUnix,
     em_glob, qx_pdf,
     em_simstate, em_simerr;

function DecimalsOf(const S: ansistring): integer;
procedure ReadSettings(const FileName: ansistring);
function ReadCommandLine(out Code: integer): boolean;
function ModelFolder: ansistring;
procedure SendCompletion;

implementation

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

end.
