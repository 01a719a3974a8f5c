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

{ A copy of a polyline's points. }
function PointsOf(const APoints: array of TPoint): TPoints;

implementation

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
