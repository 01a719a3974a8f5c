{ The base of every run-time element of a model: devices, phase variables, behaviours, nodes
  and transitions carry an identifier, a comment and the element they belong to. }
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

  emElement = class
  public
    _Id: ansistring;
    _Comm: ansistring;
    { The element this one belongs to (a device for variables and behaviours). }
    _Dev: emElement;
    { Parameter values given to this device by its instance (name -> emValue). }
    _Redef: TStringList;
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
  var
    Next, Stop: PByte;
    { Freed instances by size in 8-byte steps, each holding the next in its first word. }
    Freed: array[1..MaxSize div 8] of Pointer;
    function NewInstance(C: TClass): TObject;
    procedure FreeInstance(Obj: TObject);
  end;

{ A copy of a polyline's points. }
function PointsOf(const APoints: array of TPoint): TPoints;

implementation

function PooledSize(C: TClass): PtrUInt; inline;
begin
  Result := (PtrUInt(C.InstanceSize) + 7) and not PtrUInt(7);
end;

function TInstancePool.NewInstance(C: TClass): TObject;
var
  Size: PtrUInt;
  P: Pointer;
begin
  Size := PooledSize(C);
  if Size > MaxSize then exit(C.InitInstance(GetMem(C.InstanceSize)));
  P := Freed[Size div 8];
  if P <> nil then
    Freed[Size div 8] := PPointer(P)^
  else
  begin
    if (Next = nil) or (Next + Size > Stop) then
    begin
      Next := GetMem(BlockSize);
      Stop := Next + BlockSize;
    end;
    P := Next;
    Inc(Next, Size);
  end;
  Result := C.InitInstance(P);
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

function PointsOf(const APoints: array of TPoint): TPoints;
var
  K: integer;
begin
  SetLength(Result, Length(APoints));
  for K := 0 to High(APoints) do
    Result[K] := APoints[K];
end;

destructor emElement.Destroy;
var
  K: integer;
begin
  if _Redef <> nil then
  begin
    for K := 0 to _Redef.Count - 1 do
      _Redef.Objects[K].Free;
    _Redef.Free;
  end;
  inherited Destroy;
end;

function emElement._Me: emElement;
begin
  Result := Self;
end;

function emElement.Path: ansistring;
var
  P: ansistring;
begin
  if _Dev = nil then
    exit(_Id);
  P := _Dev.Path;
  if P = '' then Result := _Id else Result := P + '.' + _Id;
end;

end.
