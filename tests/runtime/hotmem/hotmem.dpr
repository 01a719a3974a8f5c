{ The memory that evaluations stream through: the reals' slots and the continuous behaviours of
  a model of many instances, and the evaluation's own arrays (THotBuffer). Every real keeps its
  own value across slot blocks and regions, when reals are freed and made again, and beside
  behaviours made in between; the slots and behaviours lie in memory marked for large pages
  where the system offers them (its transparent large pages not switched off), and so do the
  large evaluation arrays, each aligned to a large page. Prints "hotmem: all checks passed",
  else each failure, and exits with 1. }
program hotmem;
{$mode delphi}
uses SysUtils, Classes, em_basic, em_value, em_behav;

const
  { Reals enough for several slot blocks and several regions of HotRegionSize. }
  Count = 3 * HotRegionSize div SizeOf(double) + 777;
  Behaviours = 30000;

var
  Failures: integer = 0;
  Reals: array of emValue;
  Want: array of double;
  CFs: array of emCFunction;

procedure Fail(const What: ansistring);
begin
  Inc(Failures);
  WriteLn(What);
end;

{ The system offers transparent large pages: then memory advised for them says so ("hg") among
  the flags of its mapping. }
function LargePagesOffered: boolean;
var
  L: TStringList;
begin
  Result := false;
  if not FileExists('/sys/kernel/mm/transparent_hugepage/enabled') then exit;
  L := TStringList.Create;
  try
    L.LoadFromFile('/sys/kernel/mm/transparent_hugepage/enabled');
    Result := (L.Count > 0) and (Pos('[never]', L[0]) = 0);
  finally
    L.Free;
  end;
end;

{ The mapping holding P is advised for large pages (its flags in /proc/self/smaps hold "hg").
  The file is read line by line: it tells no size to read by. }
function AdvisedForLargePages(P: Pointer): boolean;
var
  F: TextFile;
  Dash, Sp: integer;
  Lo, Hi: QWord;
  Inside: boolean;
  Line: ansistring;
begin
  Result := false;
  Inside := false;
  AssignFile(F, '/proc/self/smaps');
  Reset(F);
  try
    while not Eof(F) do
    begin
      ReadLn(F, Line);
      Dash := Pos('-', Line);
      Sp := Pos(' ', Line);
      if (Dash > 1) and (Sp > Dash) and (Pos(':', Copy(Line, 1, Sp)) = 0) then
      begin
        Lo := StrToQWord('$' + Copy(Line, 1, Dash - 1));
        Hi := StrToQWord('$' + Copy(Line, Dash + 1, Sp - Dash - 1));
        Inside := (PtrUInt(P) >= Lo) and (PtrUInt(P) < Hi);
      end
      else if Inside and (Copy(Line, 1, 8) = 'VmFlags:') then
        exit(Pos(' hg', Line) > 0);
    end;
  finally
    CloseFile(F);
  end;
end;

procedure CheckReals(const When: ansistring);
var
  K, Wrong: integer;
begin
  Wrong := 0;
  for K := 0 to High(Reals) do
    if (Reals[K] <> nil) and ((_Rd(RealSlotOf(Reals[K])) <> Want[K]) or
                              (double(Reals[K].V) <> Want[K])) then
    begin
      if Wrong < 5 then
        Fail(When + ': real ' + IntToStr(K) + ' holds ' + FloatToStr(_Rd(RealSlotOf(Reals[K]))) +
             ', not ' + FloatToStr(Want[K]));
      Inc(Wrong);
    end;
  if Wrong >= 5 then Fail(When + ': ' + IntToStr(Wrong) + ' reals wrong in all');
end;

procedure CheckBuffer(var B: THotBuffer; Size: PtrUInt; Large: boolean);
var
  K: PtrUInt;
  P: PByte;
begin
  B.Reserve(Size);
  if B.Capacity < Size then
    Fail('a buffer asked for ' + IntToStr(Size) + ' bytes holds ' + IntToStr(B.Capacity));
  P := B.P;
  { Every byte asked for can be written and read back. }
  for K := 0 to Size - 1 do P[K] := Byte(K * 7);
  for K := 0 to Size - 1 do
    if P[K] <> Byte(K * 7) then
    begin
      Fail('byte ' + IntToStr(K) + ' of a buffer of ' + IntToStr(Size) + ' is not kept');
      break;
    end;
  if Large then
  begin
    if PtrUInt(B.P) mod HotRegionSize <> 0 then
      Fail('a buffer of ' + IntToStr(Size) + ' bytes is not aligned to a large page');
    if LargePagesOffered and not AdvisedForLargePages(B.P) then
      Fail('a buffer of ' + IntToStr(Size) + ' bytes is not marked for large pages');
  end;
end;

var
  K: integer;
  B: THotBuffer;
  Kept: Pointer;
  Seen: TList;
begin
  { Reals one after the other across slot blocks and regions, each with a value of its own. }
  SetLength(Reals, Count);
  SetLength(Want, Count);
  for K := 0 to Count - 1 do
  begin
    Want[K] := K * 0.5 + 0.25;
    Reals[K] := emDouble.Create(Want[K]);
    if K mod 1000 = 0 then
    begin
      { A behaviour now and then, between the reals of the instances around it. }
      SetLength(CFs, Length(CFs) + 1);
      CFs[High(CFs)] := emCFunction.Create(nil, nil);
    end;
  end;
  CheckReals('made');
  { Every third real freed, and as many made again into the slots given back. }
  for K := 0 to Count - 1 do
    if K mod 3 = 1 then FreeAndNil(Reals[K]);
  CheckReals('after freeing');
  for K := 0 to Count - 1 do
    if K mod 3 = 1 then
    begin
      Want[K] := -K - 0.125;
      Reals[K] := emDouble.Create(Want[K]);
    end;
  CheckReals('made again');
  for K := 0 to Count - 1 do
    if K mod 5 = 0 then
    begin
      Want[K] := Want[K] * 3;
      RealSlotOf(Reals[K])^ := Want[K];
    end;
  CheckReals('written through the slots');
  { Many behaviours, each apart from the others, their lists their own. }
  for K := Length(CFs) to Behaviours - 1 do
  begin
    SetLength(CFs, K + 1);
    CFs[K] := emCFunction.Create(nil, nil);
    CFs[K]._Fi := K;
  end;
  Seen := TList.Create;
  for K := 0 to High(CFs) do
  begin
    if CFs[K]._DEL = nil then Fail('behaviour ' + IntToStr(K) + ' lost its list');
    if (K > 0) and (CFs[K]._DEL = CFs[K - 1]._DEL) then
      Fail('behaviours ' + IntToStr(K - 1) + ' and ' + IntToStr(K) + ' share a list');
    if Seen.IndexOf(CFs[K]) < 0 then Seen.Add(CFs[K])
    else Fail('behaviour ' + IntToStr(K) + ' lies where another does');
    if (K >= Behaviours - 1000) and (CFs[K]._Fi <> K) then
      Fail('behaviour ' + IntToStr(K) + ' holds ' + IntToStr(CFs[K]._Fi));
    if K mod 997 = 0 then Seen.Clear;
  end;
  Seen.Free;
  if LargePagesOffered then
  begin
    if not AdvisedForLargePages(RealSlotOf(Reals[0])) then
      Fail('the first real''s slot is not in memory marked for large pages');
    if not AdvisedForLargePages(RealSlotOf(Reals[Count - 1])) then
      Fail('the last real''s slot is not in memory marked for large pages');
    if not AdvisedForLargePages(CFs[High(CFs)]) then
      Fail('a continuous behaviour is not in memory marked for large pages');
  end;
  { The evaluation's arrays: small ones from the heap, large ones mapped; a buffer only grows. }
  CheckBuffer(B, 100, false);
  CheckBuffer(B, THotBuffer.HotBufferMapped - 8, false);
  CheckBuffer(B, THotBuffer.HotBufferMapped, true);
  Kept := B.P;
  CheckBuffer(B, 1000, true);
  if B.P <> Kept then Fail('a buffer asked for less moved');
  CheckBuffer(B, 2 * HotRegionSize + 24, true);
  if B.Capacity <> 3 * HotRegionSize then
    Fail('a buffer of 2 large pages and 24 bytes takes ' + IntToStr(B.Capacity) + ' bytes');
  for K := 0 to High(CFs) do CFs[K].Free;
  for K := 0 to Count - 1 do Reals[K].Free;
  if Failures = 0 then
    WriteLn('hotmem: all checks passed')
  else
    Halt(1);
end.
