{ The heap of a model program's small blocks (em_heap) put in front of Free Pascal's: blocks of
  every size keep their bytes beside each other, across pages and regions; a small block is this
  heap's and a large one the previous heap's; a freed block is the next of its size; AllocMem
  gives zeros where a freed block held other bytes; ReAllocMem keeps the bytes as a block grows
  from one heap into the other and back; blocks made before the heap was put in front are freed
  and grown by the heap they came from; strings and lists built on top read back. Prints
  "modelheap: all checks passed", else each failure, and exits with 1. }
program modelheap;
{$mode delphi}
uses SysUtils, Classes, em_heap;

var
  Failures: integer = 0;

procedure Check(Ok: boolean; const What: ansistring);
begin
  if Ok then exit;
  Inc(Failures);
  WriteLn(What);
end;

procedure Fill(P: PByte; Size: PtrUInt; Seed: integer);
var
  K: PtrUInt;
begin
  for K := 0 to Size - 1 do P[K] := byte(Seed + K * 7);
end;

function Holds(P: PByte; Size: PtrUInt; Seed: integer): boolean;
var
  K: PtrUInt;
begin
  for K := 0 to Size - 1 do
    if P[K] <> byte(Seed + K * 7) then exit(false);
  Result := true;
end;

const
  { Sizes at and around the edges of the classes and of the small blocks. }
  Sizes: array[0..14] of PtrUInt = (1, 8, 15, 16, 17, 100, 255, 511, 512, 513, 1025, 4096,
                                     65536, 65537, 100000);
  { Enough blocks of one size for several pages and regions. }
  Many = 300000;
  ManySize = 40;

var
  Before: array[0..1] of Pointer;
  Blocks: array[0..High(Sizes)] of Pointer;
  Lots: array of Pointer;
  P, Q: Pointer;
  K, J, I: integer;
  Size, Prev: PtrUInt;
  L: TStringList;
  S: ansistring;
begin
  { Made by Free Pascal's heap before this one is put in front. }
  Before[0] := GetMem(40);
  Fill(Before[0], 40, 1);
  Before[1] := GetMem(40);
  Fill(Before[1], 40, 2);
  SetLength(Lots, Many);

  UseModelHeap;
  Check(not InModelHeap(Before[0]), 'a block made before is told as the new heap''s');

  for K := 0 to High(Sizes) do
  begin
    Blocks[K] := GetMem(Sizes[K]);
    Check(InModelHeap(Blocks[K]) = (Sizes[K] <= MaxBlock),
          Format('a block of %d bytes lies in the wrong heap', [Sizes[K]]));
    Check(MemSize(Blocks[K]) >= Sizes[K], Format('MemSize of %d bytes is %d',
          [Sizes[K], MemSize(Blocks[K])]));
    Check(PtrUInt(Blocks[K]) mod 16 = 0, Format('a block of %d bytes is not aligned to 16',
          [Sizes[K]]));
    Fill(Blocks[K], Sizes[K], K);
  end;
  for K := 0 to Many - 1 do
  begin
    Lots[K] := GetMem(ManySize);
    Fill(Lots[K], ManySize, K);
  end;
  for K := 0 to High(Sizes) do
    Check(Holds(Blocks[K], Sizes[K], K), Format('a block of %d bytes lost its bytes', [Sizes[K]]));
  J := 0;
  for K := 0 to Many - 1 do
    if not Holds(Lots[K], ManySize, K) then Inc(J);
  Check(J = 0, Format('%d of %d blocks across pages and regions lost their bytes', [J, Many]));

  { A freed block is the next of its class; AllocMem clears it. }
  P := Lots[Many div 2];
  FreeMem(P);
  Q := AllocMem(ManySize - 3);
  Check(Q = P, 'a freed block is not the next of its size');
  J := 0;
  for K := 0 to ManySize - 4 do
    if PByte(Q)[K] <> 0 then Inc(J);
  Check(J = 0, 'AllocMem left bytes of the freed block');
  Lots[Many div 2] := Q;
  Fill(Q, ManySize, Many div 2);
  { ZeroGetMem gives zeros both for a block used before (freed with other bytes) and for one
    never given out, of a class used before and of one not. }
  P := Lots[Many div 3];
  FreeMem(P);
  for K := 0 to 2 do
  begin
    case K of
      0: Q := ZeroGetMem(ManySize);
      1: Q := ZeroGetMem(ManySize);
    else
      Q := ZeroGetMem(40000);
    end;
    Check((K <> 0) or (Q = P), 'ZeroGetMem does not take the freed block of its size');
    J := 0;
    for I := 0 to ManySize - 1 do
      if PByte(Q)[I] <> 0 then Inc(J);
    Check(J = 0, Format('ZeroGetMem left %d bytes not zero in block %d', [J, K]));
    Fill(Q, ManySize, K);
    if K = 0 then Lots[Many div 3] := Q else FreeMem(Q);
  end;
  for K := 0 to Many - 1 do FreeMem(Lots[K]);

  { A block grown step by step through the classes into the previous heap, then shrunk and
    emptied. }
  P := GetMem(3);
  Fill(P, 3, 9);
  Size := 3;
  while Size < 100000 do
  begin
    Prev := Size;
    Size := Size + 1 + Size div 3;
    P := ReAllocMem(P, Size);
    Check(Holds(P, Prev, 9), Format('ReAllocMem from %d to %d bytes lost the bytes', [Prev, Size]));
    Fill(P, Size, 9);
  end;
  Check(not InModelHeap(P), 'a grown large block stays in the small blocks'' heap');
  P := ReAllocMem(P, 100);
  Check(Holds(P, 100, 9), 'ReAllocMem to a small size lost the bytes');
  P := ReAllocMem(P, 0);
  Check(P = nil, 'ReAllocMem to 0 gives no nil');
  P := ReAllocMem(P, 20);
  Check((P <> nil) and InModelHeap(P), 'ReAllocMem of nil gives no small block');
  FreeMem(P);

  { The blocks made before: grown and freed by their own heap. }
  Before[0] := ReAllocMem(Before[0], 4000);
  Check(Holds(Before[0], 40, 1), 'a block made before lost its bytes when grown');
  FreeMem(Before[0]);
  Check(Holds(Before[1], 40, 2), 'a block made before lost its bytes');
  FreeMem(Before[1]);

  for K := 0 to High(Sizes) do FreeMem(Blocks[K]);

  { Strings and lists on top of it. }
  L := TStringList.Create;
  try
    for K := 0 to 99999 do
    begin
      S := IntToStr(K);
      for J := 1 to K mod 40 do S := S + '.' + IntToStr(J);
      L.Add(S);
    end;
    J := 0;
    for K := 0 to L.Count - 1 do
    begin
      S := IntToStr(K);
      if Copy(L[K], 1, Length(S)) <> S then Inc(J);
      if (K mod 40 > 0) and (Copy(L[K], Length(L[K]) - Length(IntToStr(K mod 40)) + 1,
                                  MaxInt) <> IntToStr(K mod 40)) then Inc(J);
    end;
    Check(J = 0, Format('%d strings of 100000 read back wrong', [J]));
  finally
    L.Free;
  end;

  if Failures = 0 then
    WriteLn('modelheap: all checks passed')
  else
    Halt(1);
end.
