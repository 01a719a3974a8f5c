{ The base of every run-time element of a model: devices, phase variables, behaviours, nodes
  and transitions carry an identifier, a comment and the element they belong to. }
{$OPTIMIZATION ON}
unit em_basic;
{$mode delphi}
interface
uses SysUtils, Classes, Types;

type
  TPoints = array of TPoint;
  TProcObj = procedure of object;
  TBoolFunc = function: boolean of object;
  TDblFunc = function: double of object;
  TVarFunc = function: variant of object;
  TRealFunc = function: double of object;
  { The slots of the reals a right part reads, in the order it first reads them: a right part
    that reads nothing else is also written as a function of them alone (TRefFunc), which the
    evaluation calls on a compact copy of them rather than on its behaviour object. }
  TRealRefs = array[0..MaxInt div SizeOf(PDouble) - 1] of PDouble;
  PRealRefs = ^TRealRefs;
  TRefFunc = function(R: PRealRefs): double;

  emRedefinitions = class;

  emElement = class
  public
    _Id: ansistring;
    _Comm: ansistring;
    { The element this one belongs to (a device for variables and behaviours). }
    _Dev: emElement;
    { Parameter values given to this device by its instance (name -> emValue). }
    _Redef: emRedefinitions;
    destructor Destroy; override;
    { Dotted path from the test bench's instances down to this element. }
    function Path: ansistring; virtual;
    { This element as an emElement. Generated classes pass themselves on with it: Free Pascal
      takes time exponential in the depth of a class chain to convert a class to an ancestor,
      so a model of deep inheritance names no such conversion. }
    function _Me: emElement; inline;
  end;

  { Instances of one family of classes taken one after the other from blocks of their own, so
    that objects an evaluation visits together lie close together rather than among the other
    objects of the model. A freed instance is kept for the next of its size; blocks are never
    given back. Sizes above MaxSize come from the heap. }
  TInstancePool = record
  const
    BlockSize = 65536;
    MaxSize = 256;
    RecentCount = 64;
  var
    Next, Stop: PByte;
    { Freed instances by size in 8-byte steps, each holding the next in its first word. }
    Freed: array[1..MaxSize div 8] of Pointer;
    { The blocks come from the regions of memory that evaluations stream through (HotGetMem). }
    Hot: boolean;
    { Classes seen lately, each with whether TObject.InitInstance leaves its instance all zero
      but for the class pointer (no interface pointers, no field that initializes itself): such
      an instance is made here by clearing its words, without the general routine's calls.
      Replaced in turn (NextSeen) when a pool meets more classes. }
    Seen: array[0..7] of TClass;
    SeenPlain: array[0..7] of boolean;
    NextSeen: integer;
    { The answer of IsPlain for the class last asked in each of Recent's places, a class's
      place told by its address: found there, a class is not searched for among Seen. }
    Recent: array[0..RecentCount - 1] of TClass;
    RecentPlain: array[0..RecentCount - 1] of boolean;
    function IsPlain(C: TClass; Size: PtrUInt): boolean;
    { NewInstance for every case: a class met first, one that initializes fields of its own,
      a freed instance to take, a new block to cut. }
    function NewInstanceSlow(C: TClass): TObject;
    function NewInstance(C: TClass): TObject; inline;
    procedure FreeInstance(Obj: TObject);
  end;

  { A list of pointers for the many small lists of a model's behaviours: the nodes and
    transitions of a chart, the transitions leaving a node, the equations and formulas of a
    continuous behaviour. One object taken from a pool, its first InlineCount items held in the
    object itself, where a TList is two objects from the heap and a block for its items, each
    made with an exception frame. Only what the run and the generated classes ask of these lists
    is offered. }
  emList = class
  private
  const
    InlineCount = 4;
  var
    FList: PPointerList;
    FCount, FCapacity: integer;
    FInline: array[0..InlineCount - 1] of Pointer;
    function Get(I: integer): Pointer;
    procedure Grow;
  public
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
    constructor Create;
    destructor Destroy; override;
    function Add(P: Pointer): integer;
    { The place of P's first occurrence, -1 none. }
    function IndexOf(P: Pointer): integer;
    { P's first occurrence taken out, the items after it moved up; its place, -1 none. }
    function Remove(P: Pointer): integer;
    property Count: integer read FCount;
    { Whether this is the list of SharedEmptyList. }
    function Shared: boolean; inline;
    property Items[I: integer]: Pointer read Get; default;
    { The items, Count of them. }
    property List: PPointerList read FList;
  end;

  { The actual parameters given to an instance, in the order given: each parameter's name with
    its value object (an emValue), which the list owns. Names are told apart without regard to
    case, as the language tells them. }
  TRedefinition = record
    Name: ansistring;
    Value: TObject;
  end;
  PRedefinition = ^TRedefinition;

  emRedefinitions = class
  private
  const
    { Held in the object itself: an instance is rarely given more. }
    InlineCount = 4;
  var
    FFirst: array[0..InlineCount - 1] of TRedefinition;
    FMore: array of TRedefinition;
    FCount: integer;
    function Item(K: integer): PRedefinition; inline;
  public
    property Count: integer read FCount;
    { The value of the parameter at place K. }
    function Value(K: integer): TObject;
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
    constructor Create;
    destructor Destroy; override;
    { The place of parameter Name, -1 none. }
    function IndexOf(const Name: ansistring): integer;
    { Parameter Name's value becomes Value (the one it had is freed). }
    procedure Put(const Name: ansistring; Value: TObject);
  end;

{ The one empty list that elements share for a list of theirs that stays empty in most models
  (the transitions leaving a node, a continuous behaviour's algebraic equations), until they
  add to it through AddToOwn, taking a list of their own. An item added to the shared list
  itself is refused; freeing it does nothing (it lives as long as the program). }
function SharedEmptyList: emList;
{ P added to L, L first made a list of its own where it is the shared empty list. }
procedure AddToOwn(var L: emList; P: Pointer);

{ Memory that every evaluation streams through (the reals' slots, the continuous behaviours
  that read them), never given back. It is cut from regions of HotRegionSize bytes aligned to
  their size, of their own rather than among the heap's other objects, and marked for the
  system's large pages where it offers them: the reals and behaviours of a model of tens of
  thousands of instances then lie in a few large pages, whose translations stay in the
  processor's buffer across an evaluation, rather than in thousands of small pages that it
  walks the page tables for again at every evaluation. A request that a region cannot hold, or
  a region the system will not give, is served by the heap. The memory comes all zero. }
const
  HotRegionSize = 2 * 1024 * 1024;
function HotGetMem(Size: PtrUInt): Pointer;

type
  { An array that every evaluation streams through and that is made anew as a whole (what it
    held is not kept when it grows). From HotBufferMapped bytes on it lies in a mapping of its
    own, whole regions of HotRegionSize aligned to it and marked for large pages as HotGetMem's;
    a smaller one, or one the system will not map, comes from the heap. It only grows: a
    smaller size keeps the memory it has. }
  THotBuffer = record
  const
    HotBufferMapped = 256 * 1024;
  var
    P: Pointer;
    Capacity: PtrUInt;
    Mapped: boolean;
    { P holds at least Size bytes (their contents undefined). }
    procedure Reserve(Size: PtrUInt);
  end;

{ Points := a copy of a polyline's points. }
procedure SetPointsOf(var Points: TPoints; const APoints: array of TPoint);

implementation

uses RtlConsts, em_heap{$ifdef linux}, BaseUnix, Syscall{$endif};

{$ifdef linux}
const
  MADV_HUGEPAGE = 14;
{$endif}

var
  { The rest of the newest region, from HotNext to HotStop. }
  HotNext, HotStop: PByte;

{ Fresh memory of Size bytes (a multiple of HotRegionSize) aligned to HotRegionSize, marked for
  large pages (nil when the system gives none). }
function MapHotRegions(Size: PtrUInt): PByte;
{$ifdef linux}
var
  P: PByte;
  Head, Tail: PtrUInt;
begin
  P := Fpmmap(nil, Size + HotRegionSize, PROT_READ or PROT_WRITE,
              MAP_PRIVATE or MAP_ANONYMOUS, -1, 0);
  if (P = nil) or (P = MAP_FAILED) then exit(nil);
  { Only the aligned part is kept. }
  Head := (HotRegionSize - PtrUInt(P) mod HotRegionSize) mod HotRegionSize;
  Tail := HotRegionSize - Head;
  if Head > 0 then Fpmunmap(P, Head);
  if Tail > 0 then Fpmunmap(P + Head + Size, Tail);
  Result := P + Head;
  { Where the system has no large pages the advice is refused, and the memory serves as it is. }
  Do_SysCall(syscall_nr_madvise, TSysParam(Result), TSysParam(Size), MADV_HUGEPAGE);
end;
{$else}
begin
  Result := nil;
end;
{$endif}

procedure UnmapHotRegions(P: Pointer; Size: PtrUInt);
begin
{$ifdef linux}
  Fpmunmap(P, Size);
{$endif}
end;

procedure THotBuffer.Reserve(Size: PtrUInt);
var
  Whole: PtrUInt;
begin
  if Size <= Capacity then exit;
  if Mapped then UnmapHotRegions(P, Capacity) else FreeMem(P);
  P := nil;
  Capacity := 0;
  Mapped := false;
  if Size >= HotBufferMapped then
  begin
    Whole := (Size + HotRegionSize - 1) div HotRegionSize * HotRegionSize;
    P := MapHotRegions(Whole);
    if P <> nil then
    begin
      Capacity := Whole;
      Mapped := true;
      exit;
    end;
  end;
  P := GetMem(Size);
  Capacity := Size;
end;

function HotGetMem(Size: PtrUInt): Pointer;
var
  R: PByte;
begin
  Size := (Size + 15) and not PtrUInt(15);
  if (HotNext = nil) or (PtrUInt(HotStop - HotNext) < Size) then
  begin
    R := nil;
    if Size <= HotRegionSize then R := MapHotRegions(HotRegionSize);
    if R = nil then exit(AllocMem(Size));
    HotNext := R;
    HotStop := R + HotRegionSize;
  end;
  Result := HotNext;
  Inc(HotNext, Size);
end;

function PooledSize(C: TClass): PtrUInt; inline;
begin
  Result := (PtrUInt(C.InstanceSize) + 7) and not PtrUInt(7);
end;

function TInstancePool.IsPlain(C: TClass; Size: PtrUInt): boolean;
var
  K: integer;
  Image: array[0..MaxSize div 8 - 1] of PtrUInt;
begin
  for K := 0 to High(Seen) do
    if Seen[K] = C then exit(SeenPlain[K]);
  { A class met first: made once in a scratch image whose words start non-zero. }
  FillChar(Image, SizeOf(Image), $A5);
  C.InitInstance(@Image);
  Result := Image[0] = PtrUInt(C);
  for K := 1 to Size div 8 - 1 do
    if Image[K] <> 0 then Result := false;
  { The scratch instance is not finalized: a plain one holds nothing, and whatever a field that
    initializes itself may have taken is left behind, once a class. }
  Seen[NextSeen] := C;
  SeenPlain[NextSeen] := Result;
  NextSeen := (NextSeen + 1) mod Length(Seen);
end;

{ A class's place in Recent: the classes of one unit lie a few hundred bytes apart (their
  tables are 8-byte aligned), so the address's low bits keep them apart. }
function RecentPlace(C: TClass): PtrUInt; inline;
begin
  Result := (PtrUInt(C) shr 3) and (TInstancePool.RecentCount - 1);
end;

function TInstancePool.NewInstance(C: TClass): TObject;
var
  Size, H: PtrUInt;
  P: PByte;
begin
  { Nearly every instance: of a class met lately that needs no initialization of its own, no
    freed one of its size waiting, room left in the block. Its words are zero already. }
  Size := PooledSize(C);
  H := RecentPlace(C);
  P := Next;
  if (Size <= MaxSize) and (Recent[H] = C) and RecentPlain[H] and (Freed[Size div 8] = nil) and
     (PtrUInt(Stop - P) >= Size) and (P <> nil) then
  begin
    Next := P + Size;
    PPtrUInt(P)^ := PtrUInt(C);
    exit(TObject(P));
  end;
  Result := NewInstanceSlow(C);
end;

function TInstancePool.NewInstanceSlow(C: TClass): TObject;
var
  Size: PtrUInt;
  P: Pointer;
  W, Last: PPtrUInt;
  H: PtrUInt;
  Fresh: boolean;
begin
  Size := PooledSize(C);
  if Size > MaxSize then exit(C.InitInstance(GetMem(C.InstanceSize)));
  P := Freed[Size div 8];
  Fresh := P = nil;
  if not Fresh then
    Freed[Size div 8] := PPointer(P)^
  else
  begin
    { Blocks come all zero: an instance cut from one needs no clearing. }
    if (Next = nil) or (Next + Size > Stop) then
    begin
      if Hot then Next := HotGetMem(BlockSize) else Next := ZeroGetMem(BlockSize);
      Stop := Next + BlockSize;
    end;
    P := Next;
    Inc(Next, Size);
  end;
  H := RecentPlace(C);
  if Recent[H] <> C then
  begin
    RecentPlain[H] := IsPlain(C, Size);
    Recent[H] := C;
  end;
  if not RecentPlain[H] then exit(C.InitInstance(P));
  PPtrUInt(P)^ := PtrUInt(C);
  if Fresh then exit(TObject(P));
  { The words after the class pointer, two at a time (Size is a multiple of 8). }
  W := PPtrUInt(P) + 1;
  Last := PPtrUInt(PByte(P) + Size);
  while W + 1 < Last do
  begin
    W[0] := 0;
    W[1] := 0;
    Inc(W, 2);
  end;
  if W < Last then W^ := 0;
  Result := TObject(P);
end;

procedure TInstancePool.FreeInstance(Obj: TObject);
var
  Size: PtrUInt;
begin
  Obj.CleanupInstance;
  Size := PooledSize(Obj.ClassType);
  if Size > MaxSize then
    FreeMem(Pointer(Obj))
  else
  begin
    PPointer(Obj)^ := Freed[Size div 8];
    Freed[Size div 8] := Pointer(Obj);
  end;
end;

var
  ListPool: TInstancePool;

class function emList.NewInstance: TObject;
begin
  Result := ListPool.NewInstance(Self);
end;

procedure emList.FreeInstance;
begin
  if not Shared then ListPool.FreeInstance(Self);
end;

{ Neither this constructor nor the destructor can fail: they go without the frame that would
  free a half-made object. }
{$implicitexceptions off}
constructor emList.Create;
begin
  FList := @FInline[0];
  FCapacity := InlineCount;
end;

destructor emList.Destroy;
begin
  if FList <> @FInline[0] then FreeMem(FList);
  inherited Destroy;
end;
{$implicitexceptions on}

function emList.Get(I: integer): Pointer;
begin
  if (I < 0) or (I >= FCount) then
    raise EListError.CreateFmt(SListIndexError, [I]);
  Result := FList^[I];
end;

class function emRedefinitions.NewInstance: TObject;
begin
  Result := ListPool.NewInstance(Self);
end;

procedure emRedefinitions.FreeInstance;
begin
  ListPool.FreeInstance(Self);
end;

destructor emRedefinitions.Destroy;
var
  K: integer;
begin
  for K := 0 to FCount - 1 do Item(K)^.Value.Free;
  inherited Destroy;
end;

function emRedefinitions.Item(K: integer): PRedefinition;
begin
  if K < InlineCount then Result := @FFirst[K] else Result := @FMore[K - InlineCount];
end;

function emRedefinitions.Value(K: integer): TObject;
begin
  Result := Item(K)^.Value;
end;

{$implicitexceptions off}
constructor emRedefinitions.Create;
begin
end;
{$implicitexceptions on}

function emRedefinitions.IndexOf(const Name: ansistring): integer;
var
  R: PRedefinition;
  First: integer;
begin
  { Most parameters asked for were not given: a name beginning with another ASCII character
    (case aside) is passed over without the comparison by the text's code page. Two ASCII
    characters that differ with their case bit set differ whatever their case. }
  First := -1;
  if (Name <> '') and (Ord(Name[1]) < 128) then First := Ord(Name[1]) or $20;
  for Result := 0 to FCount - 1 do
  begin
    R := Item(Result);
    if (First >= 0) and (R^.Name <> '') and (Ord(R^.Name[1]) < 128) and
       ((Ord(R^.Name[1]) or $20) <> First) then continue;
    if (R^.Name = Name) or (AnsiCompareText(R^.Name, Name) = 0) then exit;
  end;
  Result := -1;
end;

procedure emRedefinitions.Put(const Name: ansistring; Value: TObject);
var
  K: integer;
  R: PRedefinition;
begin
  K := IndexOf(Name);
  if K >= 0 then
  begin
    R := Item(K);
    R^.Value.Free;
    R^.Value := Value;
    exit;
  end;
  if FCount - InlineCount >= Length(FMore) then SetLength(FMore, 2 * Length(FMore) + 4);
  R := Item(FCount);
  R^.Name := Name;
  R^.Value := Value;
  Inc(FCount);
end;

var
  TheSharedEmptyList: emList = nil;

function SharedEmptyList: emList;
begin
  if TheSharedEmptyList = nil then
  begin
    TheSharedEmptyList := emList.Create;
    TheSharedEmptyList.FCapacity := 0;
  end;
  Result := TheSharedEmptyList;
end;

function emList.Shared: boolean;
begin
  Result := FCapacity = 0;
end;

procedure AddToOwn(var L: emList; P: Pointer);
begin
  if L.Shared then L := emList.Create;
  L.Add(P);
end;

procedure emList.Grow;
var
  P: PPointerList;
begin
  if FCapacity = 0 then
    raise EListError.Create('an item added to the list that empty lists share');
  P := GetMem(2 * FCapacity * SizeOf(Pointer));
  Move(FList^, P^, FCount * SizeOf(Pointer));
  if FList <> @FInline[0] then FreeMem(FList);
  FList := P;
  FCapacity := 2 * FCapacity;
end;

function emList.Add(P: Pointer): integer;
begin
  if FCount = FCapacity then Grow;
  FList^[FCount] := P;
  Result := FCount;
  Inc(FCount);
end;

function emList.IndexOf(P: Pointer): integer;
begin
  for Result := 0 to FCount - 1 do
    if FList^[Result] = P then exit;
  Result := -1;
end;

function emList.Remove(P: Pointer): integer;
begin
  Result := IndexOf(P);
  if Result < 0 then exit;
  Dec(FCount);
  if Result < FCount then
    Move(FList^[Result + 1], FList^[Result], (FCount - Result) * SizeOf(Pointer));
end;

procedure SetPointsOf(var Points: TPoints; const APoints: array of TPoint);
begin
  SetLength(Points, Length(APoints));
  if Length(APoints) > 0 then Move(APoints[0], Points[0], Length(APoints) * SizeOf(TPoint));
end;

destructor emElement.Destroy;
begin
  _Redef.Free;
  inherited Destroy;
end;

function emElement._Me: emElement;
begin
  Result := Self;
end;

function emElement.Path: ansistring;
var
  P, S: ansistring;
begin
  if _Dev = nil then
    exit(_Id);
  P := _Dev.Path;
  if P = '' then exit(_Id);
  { Put together by hand: the general concatenation of strings weighs their code pages, many
    times the copying, and every column of a large model's results is named this way. }
  SetLength(S, Length(P) + 1 + Length(_Id));
  Move(P[1], S[1], Length(P));
  S[Length(P) + 1] := '.';
  if _Id <> '' then Move(_Id[1], S[Length(P) + 2], Length(_Id));
  Result := S;
end;

end.
