{ The results file of a model run. Rows wait in a buffer and reach the file in large blocks, so
  that a row costs no system call of its own: a block is written when the rows waiting fill
  BlockSize, when RowDelayMs have passed since the first of them was given (a run stopped from
  outside keeps all but its last moments, and a reader sees the file grow), when the run asks
  (ResultsFlush) and when the file is closed. Blocks end at a row's end, so the file holds whole
  rows only. A model program ended by SIGTERM (the workbench's Stop) or SIGINT writes the rows
  waiting before it ends by that signal. }
unit em_results;
{$mode delphi}
interface

{ Creates the file (or empties it); False when it cannot be created. }
function ResultsCreate(const Path: ansistring): boolean;
{ A row of Len characters at P (without its line end). Raises an exception naming the file when
  a block cannot be written. }
procedure ResultsRow(P: PAnsiChar; Len: integer);
procedure ResultsRowText(const S: ansistring);
{ A row made in place, without a copy: ResultsSpace gives where the next row's text goes, with
  room for Len characters and its line end (the rows waiting may be written first to make the
  room); ResultsAdd then counts the Len characters written there as a row. Nothing else may come
  between the two. Both raise an exception naming the file when a block cannot be written. }
function ResultsSpace(Len: integer): PAnsiChar;
procedure ResultsAdd(Len: integer);
{ Writes the rows waiting now. Raises an exception naming the file when they cannot be written. }
procedure ResultsFlush;
{ Writes what waits and closes the file; False when a block or the closing failed (Error then
  says why). Nothing happens when the file is not open. }
function ResultsClose(out Error: ansistring): boolean;
{ The file is open. }
function ResultsIsOpen: boolean;

implementation

uses SysUtils, BaseUnix, UnixType;

const
  BlockSize = 64 * 1024;
  RowDelayMs = 100;
  { CLOCK_MONOTONIC_COARSE: read without a system call; its ticks of a few milliseconds are
    fine enough for RowDelayMs. }
  CoarseClock = 6;

type
  TTimeSpec = record
    tv_sec: clong;
    tv_nsec: clong;
  end;

function clock_gettime(clk: cint; tp: pointer): cint; cdecl; external 'c' name 'clock_gettime';

var
  Fd: cint = -1;
  FilePath: ansistring;
  { The rows waiting, Capacity characters taken from the heap without clearing (a page is
    touched only when a row reaches it). }
  Buf: PAnsiChar = nil;
  Capacity: integer = 0;
  { The characters of the rows waiting. }
  Waiting: integer = 0;
  { When the first row waiting was given (ms). }
  WaitingSince: int64;
  { SIGTERM and SIGINT: blocked while the buffer is written or moved, so that the handler that
    writes the rows waiting never sees a row twice or a buffer in the middle of its move. }
  StopSignals: TSigSet;

procedure BlockStop(out Old: TSigSet);
begin
  fpSigProcMask(SIG_BLOCK, @StopSignals, @Old);
end;

procedure RestoreStop(const Old: TSigSet);
begin
  fpSigProcMask(SIG_SETMASK, @Old, nil);
end;

function NowMs: int64;
var
  T: TTimeSpec;
begin
  clock_gettime(CoarseClock, @T);
  Result := int64(T.tv_sec) * 1000 + T.tv_nsec div 1000000;
end;

{ Writes the rows waiting with calls that are safe in a signal handler; the error number of the
  failure, 0 when none. The rows count as gone either way. }
function WriteBlock: cint;
var
  Done, N: int64;
begin
  Result := 0;
  Done := 0;
  while Done < Waiting do
  begin
    N := fpWrite(Fd, Buf[Done], Waiting - Done);
    if N < 0 then
    begin
      if fpgeterrno = ESysEINTR then continue;
      Result := fpgeterrno;
      break;
    end;
    Inc(Done, N);
  end;
  Waiting := 0;
end;

{ Writes the rows waiting, safe from a stop signal meanwhile; the text of the failure, '' when
  none. }
function WriteWaiting: ansistring;
var
  Err: cint;
  Old: TSigSet;
begin
  BlockStop(Old);
  Err := WriteBlock;
  RestoreStop(Old);
  if Err = 0 then
    Result := ''
  else
    Result := 'cannot write the results file ' + FilePath + ': ' + SysErrorMessage(Err);
end;

{ SIGTERM and SIGINT: the rows waiting are written (only calls safe in a handler), then the
  signal's own action ends the process as it would have without the handler. }
procedure StopHandler(Sig: longint; Info: PSigInfo; Context: PSigContext); cdecl;
var
  Action: SigActionRec;
begin
  if Fd >= 0 then WriteBlock;
  FillChar(Action, SizeOf(Action), 0);
  Action.sa_handler := SigActionHandler(SIG_DFL);
  fpSigAction(Sig, @Action, nil);
  { Delivered once the handler returns and the signal is no longer blocked. }
  fpKill(fpGetPid, Sig);
end;

procedure CatchStopSignals;
var
  Action: SigActionRec;
begin
  fpSigEmptySet(StopSignals);
  fpSigAddSet(StopSignals, SIGTERM);
  fpSigAddSet(StopSignals, SIGINT);
  FillChar(Action, SizeOf(Action), 0);
  Action.sa_handler := @StopHandler;
  Action.sa_mask := StopSignals;
  Action.sa_flags := SA_SIGINFO;
  fpSigAction(SIGTERM, @Action, nil);
  fpSigAction(SIGINT, @Action, nil);
end;

function ResultsCreate(const Path: ansistring): boolean;
begin
  Fd := fpOpen(PAnsiChar(Path), O_WrOnly or O_Creat or O_Trunc, &666);
  Result := Fd >= 0;
  if not Result then exit;
  FilePath := Path;
  Waiting := 0;
  if Capacity = 0 then
  begin
    Capacity := BlockSize + 4096;
    Buf := GetMem(Capacity);
  end;
end;

function ResultsSpace(Len: integer): PAnsiChar;
var
  Error: ansistring;
  Old: TSigSet;
begin
  if Waiting + Len + 1 > Capacity then
  begin
    { The rows waiting go first when the new one would not fit behind them: the file is the
      same, the buffer grows only for a row longer than it. }
    if Waiting > 0 then
    begin
      Error := WriteWaiting;
      if Error <> '' then raise Exception.Create(Error);
    end;
    if Len + 1 > Capacity then
    begin
      BlockStop(Old);
      Capacity := 2 * (Len + 1);
      ReallocMem(Buf, Capacity);
      RestoreStop(Old);
    end;
  end;
  Result := @Buf[Waiting];
end;

procedure ResultsAdd(Len: integer);
var
  Error: ansistring;
begin
  if Waiting = 0 then WaitingSince := NowMs;
  { The row and its line end are in place before Waiting counts them (one store). }
  Buf[Waiting + Len] := #10;
  Waiting := Waiting + Len + 1;
  if (Waiting >= BlockSize) or (NowMs - WaitingSince >= RowDelayMs) then
  begin
    Error := WriteWaiting;
    if Error <> '' then raise Exception.Create(Error);
  end;
end;

procedure ResultsRow(P: PAnsiChar; Len: integer);
var
  Dst: PAnsiChar;
begin
  Dst := ResultsSpace(Len);
  if Len > 0 then Move(P^, Dst^, Len);
  ResultsAdd(Len);
end;

procedure ResultsRowText(const S: ansistring);
begin
  ResultsRow(PAnsiChar(S), Length(S));
end;

procedure ResultsFlush;
var
  Error: ansistring;
begin
  if (Fd < 0) or (Waiting = 0) then exit;
  Error := WriteWaiting;
  if Error <> '' then raise Exception.Create(Error);
end;

function ResultsClose(out Error: ansistring): boolean;
begin
  Error := '';
  if Fd < 0 then exit(true);
  Error := WriteWaiting;
  if (fpClose(Fd) <> 0) and (Error = '') then
    Error := 'cannot write the results file ' + FilePath + ': ' + SysErrorMessage(fpgeterrno);
  Fd := -1;
  Result := Error = '';
end;

function ResultsIsOpen: boolean;
begin
  Result := Fd >= 0;
end;

initialization
  { A model library leaves the signals to the program that loads it. }
  if not IsLibrary then CatchStopSignals;
end.
