{ The heap of a model program's small blocks. Building a model makes hundreds of thousands of
  small objects, strings and lists; the Free Pascal heap cuts each new chunk of the system's
  memory into blocks of one size by touching and linking every block at once, and the chunk's
  pages are then faulted in one at a time. Here the blocks of up to MaxBlock bytes (the blocks
  the instance pools cut their objects from among them) come from pages of one size class each
  (a page holds blocks of one size, so a block carries no header), cut from regions marked for
  the system's large pages, and a block is taken only when it is asked for. Larger blocks, and
  the blocks made before this heap was put in front, stay with the Free Pascal heap: a block is this heap's when its address lies in the one range reserved when
  it was put in front. A freed block waits for the next block of its size; pages never change
  class and memory is not given back. A model program runs in one thread; a model library
  keeps the heap of the program that loads it. }
{$OPTIMIZATION ON}
unit em_heap;
{$mode delphi}
interface

{ Puts this heap in front of the current one, once. Nothing happens in a library, or where the
  system will not reserve the range (everything then stays with the current heap). }
procedure UseModelHeap;
{ P lies in this heap's range: a block of this heap. }
function InModelHeap(P: Pointer): boolean;
{ A block of Size bytes, all zero: a block never used before is zero as the system gave it and
  is not cleared again; one used before is cleared. }
function ZeroGetMem(Size: PtrUInt): Pointer;

const
  { Blocks of up to MaxBlock bytes are this heap's: up to MaxSmall in classes of Granule bytes,
    above in classes of the powers of two from 1 KB. }
  Granule = 16;
  MaxSmall = 512;
  MaxBlock = 65536;

implementation

uses BaseUnix, Syscall;

const
  SmallClasses = MaxSmall div Granule;
  { 1, 2, 4, ..., 64 KB. }
  ClassCount = SmallClasses + 7;
  { A page holds the blocks of one class: PageSize bytes (one block of MaxBlock) aligned to
    their size. }
  PageShift = 16;
  PageSize = 1 shl PageShift;
  { The range reserved (address space only, no memory) and the step it is made usable in, a
    large page. }
  RangeSize = PtrUInt(32) shl 30;
  RegionSize = 2 * 1024 * 1024;
  MADV_HUGEPAGE = 14;

var
  { The range: Base aligned to RegionSize, blocks below Usable, pages not yet given to a class
    from NextPage on. }
  Base, Limit, Usable, NextPage: PByte;
  { The class of each page given out. }
  PageClass: array[0..RangeSize shr PageShift - 1] of byte;
  { The size of the blocks of each class. }
  ClassSize: array[1..ClassCount] of PtrUInt;
  { Per class: the freed blocks, each holding the next in its first word; the rest of its newest
    page, from BumpNext to BumpStop. }
  FreeList: array[1..ClassCount] of Pointer;
  BumpNext, BumpStop: array[1..ClassCount] of PByte;
  Previous: TMemoryManager;
  InFront: boolean = false;

function InModelHeap(P: Pointer): boolean;
begin
  Result := InFront and (PByte(P) >= Base) and (PByte(P) < Usable);
end;

function ClassOf(P: Pointer): PtrUInt; inline;
begin
  Result := PageClass[PtrUInt(PByte(P) - Base) shr PageShift];
end;

{ The class of a block of Size bytes (1 to MaxBlock). }
function ClassFor(Size: PtrUInt): PtrUInt; inline;
begin
  if Size <= MaxSmall then exit((Size + Granule - 1) div Granule);
  Result := SmallClasses + 1;
  while ClassSize[Result] < Size do Inc(Result);
end;

{ A new page for class C; False when the range is used up or the system gives no memory. }
function NewPage(C: PtrUInt): boolean;
begin
  if NextPage + PageSize > Usable then
  begin
    if Usable + RegionSize > Limit then exit(false);
    if Fpmprotect(Usable, RegionSize, PROT_READ or PROT_WRITE) <> 0 then exit(false);
    { Where the system has no large pages the advice is refused, and the memory serves as it
      is. }
    Do_SysCall(syscall_nr_madvise, TSysParam(Usable), TSysParam(RegionSize), MADV_HUGEPAGE);
    Inc(Usable, RegionSize);
  end;
  PageClass[PtrUInt(NextPage - Base) shr PageShift] := C;
  BumpNext[C] := NextPage;
  BumpStop[C] := NextPage + PageSize;
  Inc(NextPage, PageSize);
  Result := true;
end;

{ A block of Size bytes (1 to MaxBlock); from the previous heap when this one has no page left. }
function SmallGet(Size: PtrUInt): Pointer;
var
  C: PtrUInt;
begin
  C := ClassFor(Size);
  Result := FreeList[C];
  if Result <> nil then
  begin
    FreeList[C] := PPointer(Result)^;
    exit;
  end;
  if (BumpNext[C] = nil) or (BumpNext[C] + ClassSize[C] > BumpStop[C]) then
    if not NewPage(C) then exit(Previous.GetMem(Size));
  Result := BumpNext[C];
  Inc(BumpNext[C], ClassSize[C]);
end;

function ZeroGetMem(Size: PtrUInt): Pointer;
var
  C: PtrUInt;
begin
  if InFront and (Size > 0) and (Size <= MaxBlock) then
  begin
    C := ClassFor(Size);
    { The rest of a class's newest page was never given out: it is as the system gave it. }
    if (FreeList[C] = nil) and
       (((BumpNext[C] <> nil) and (BumpNext[C] + ClassSize[C] <= BumpStop[C])) or NewPage(C)) then
    begin
      Result := BumpNext[C];
      Inc(BumpNext[C], ClassSize[C]);
      exit;
    end;
  end;
  Result := AllocMem(Size);
end;

function ModelGetMem(Size: PtrUInt): Pointer;
begin
  if (Size = 0) or (Size > MaxBlock) then exit(Previous.GetMem(Size));
  Result := SmallGet(Size);
end;

function ModelFreeMem(P: Pointer): PtrUInt;
var
  C: PtrUInt;
begin
  if P = nil then exit(0);
  if not InModelHeap(P) then exit(Previous.FreeMem(P));
  C := ClassOf(P);
  PPointer(P)^ := FreeList[C];
  FreeList[C] := P;
  Result := ClassSize[C];
end;

function ModelFreeMemSize(P: Pointer; Size: PtrUInt): PtrUInt;
begin
  if (P <> nil) and not InModelHeap(P) then exit(Previous.FreeMemSize(P, Size));
  Result := ModelFreeMem(P);
end;

function ModelAllocMem(Size: PtrUInt): Pointer;
begin
  if (Size = 0) or (Size > MaxBlock) then exit(Previous.AllocMem(Size));
  Result := SmallGet(Size);
  FillChar(Result^, Size, 0);
end;

function ModelMemSize(P: Pointer): PtrUInt;
begin
  if not InModelHeap(P) then exit(Previous.MemSize(P));
  Result := ClassSize[ClassOf(P)];
end;

{ A block of the previous heap stays there (it moves here only when freed and made again); a
  block of this heap keeps its place while the new size fits it, else moves to a block of the
  new size, here or in the previous heap. }
function ModelReAllocMem(var P: Pointer; Size: PtrUInt): Pointer;
var
  Have: PtrUInt;
  Q: Pointer;
begin
  if (P <> nil) and not InModelHeap(P) then exit(Previous.ReAllocMem(P, Size));
  if Size = 0 then
  begin
    ModelFreeMem(P);
    P := nil;
    exit(nil);
  end;
  if P = nil then
  begin
    P := ModelGetMem(Size);
    exit(P);
  end;
  Have := ClassSize[ClassOf(P)];
  if Size <= Have then exit(P);
  Q := ModelGetMem(Size);
  Move(P^, Q^, Have);
  ModelFreeMem(P);
  P := Q;
  Result := Q;
end;

procedure UseModelHeap;
var
  Front: TMemoryManager;
  P: PByte;
  C: PtrUInt;
begin
  if InFront or IsLibrary then exit;
  for C := 1 to SmallClasses do ClassSize[C] := C * Granule;
  for C := SmallClasses + 1 to ClassCount do ClassSize[C] := PtrUInt(1024) shl (C - SmallClasses - 1);
  P := Fpmmap(nil, RangeSize + RegionSize, PROT_NONE,
              MAP_PRIVATE or MAP_ANONYMOUS or MAP_NORESERVE, -1, 0);
  if (P = nil) or (P = MAP_FAILED) then exit;
  Base := P + (RegionSize - PtrUInt(P) mod RegionSize) mod RegionSize;
  Limit := Base + RangeSize;
  Usable := Base;
  NextPage := Base;
  GetMemoryManager(Previous);
  Front := Previous;
  Front.GetMem := ModelGetMem;
  Front.FreeMem := ModelFreeMem;
  Front.FreeMemSize := ModelFreeMemSize;
  Front.AllocMem := ModelAllocMem;
  Front.ReAllocMem := ModelReAllocMem;
  Front.MemSize := ModelMemSize;
  SetMemoryManager(Front);
  InFront := true;
end;

end.
