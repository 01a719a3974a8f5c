{ Devices: a device holds its phase variables, its local devices and links, and its main
  behaviour chart. mainDevClass is the test-bench class the model program simulates. }
unit em_str;
{$mode delphi}
interface
uses SysUtils, Classes, Types, Graphics, em_glob, em_basic, em_var, em_behav;

type
  emDevice = class(emElement)
  public
    _HC, _WC: integer;
    _P0C: TPoint;
    _Compound: boolean;
    { Inputs and outputs; other variables (states, parameters, behaviour locals). }
    _IOL, _SPL: TList;
    { Local devices and links. }
    _LDL, _LLL: TList;
    _mainBC: emBChart;
    { Placement of this device as an instance. }
    _P0, _Pnm, _Pico: TPoint;
    _H, _W: integer;
    constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); virtual;
    { A new device of this class, created through a class reference. Generated classes
      reintroduce Create (a chain of classes overriding a virtual constructor compiles in time
      exponential in its depth) and override this instead. }
    class function _New(_xId: ansistring; _xG: emDevice; _xCMB: boolean): Pointer; virtual;
    destructor Destroy; override;
    procedure VarInit; virtual;
    class function GetDevIcon: TIcon; virtual;
    { Devices come from a pool of their own (TInstancePool), in the order they were made: an
      evaluation, which reads each instance's variables through its device, finds them one
      after the other. }
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
  end;
  emDeviceClass = class of emDevice;

  { A device's local structure as data: the generated tables of a large structure, which the
    device's constructor hands to BuildStructure. Instances and ports are named by their indices
    in the tables; -1 names the device itself. }
  emInstRow = record
    N: ansistring;          { the instance's name }
    C: integer;             { its class, an index into the table of makers }
    R: boolean;             { actual parameters are given before it is created }
    X, Y, H, W: integer;    { its box }
    NX, NY: integer;        { the place of its name }
    I: boolean;             { its class has an icon, placed at IX, IY }
    IX, IY: integer;
  end;
  emPortRow = record
    D: integer;             { the instance whose port is placed }
    P: ansistring;          { the port's name }
    S: integer;
    Disp: double;
    NX, NY: integer;
  end;
  emLinkRow = record
    A: integer;             { the source's instance and port }
    AP: ansistring;
    B: integer;             { the destination's instance and port }
    BP: ansistring;
    P0, PN: integer;        { PN points, as x, y pairs from P0 in the point table }
  end;
  { Creates a local device of one class (each class reintroduces its constructor, so the unit
    of the structure gives one maker per class). The device comes back as a Pointer: Free Pascal
    takes time exponential in the depth of a class chain to convert a class to its ancestor. }
  emDeviceMaker = function(const AName: ansistring; AOwner: emDevice): Pointer;
  { Gives the actual parameters of instance K (emParam.Redefine) before it is created. }
  emRedefProc = procedure(K: integer) of object;

{ Creates D's local devices in the order of Insts, each placed and its ports placed, then D's
  links in the order of Links: what a constructor writing one statement per item would do. }
procedure BuildStructure(D: emDevice; const Makers: array of emDeviceMaker;
  const Insts: array of emInstRow; const Ports: array of emPortRow;
  const Links: array of emLinkRow; const Points: array of integer; Redef: emRedefProc);

var
  mainDevClass: emDeviceClass = nil;

implementation

var
  DevicePool: TInstancePool;

class function emDevice.NewInstance: TObject;
begin
  Result := DevicePool.NewInstance(Self);
end;

procedure emDevice.FreeInstance;
begin
  DevicePool.FreeInstance(Self);
end;

constructor emDevice.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
begin
  inherited Create;
  _Id := _xId;
  _Dev := _xG;
  _Redef := TakeRedefinitions;
  _IOL := TList.Create;
  _SPL := TList.Create;
  _LDL := TList.Create;
  _LLL := TList.Create;
end;

class function emDevice._New(_xId: ansistring; _xG: emDevice; _xCMB: boolean): Pointer;
begin
  Result := Create(_xId, _xG, _xCMB);
end;

destructor emDevice.Destroy;
var
  K: integer;
begin
  _mainBC.Free;
  for K := _LLL.Count - 1 downto 0 do TObject(_LLL[K]).Free;
  for K := _LDL.Count - 1 downto 0 do TObject(_LDL[K]).Free;
  for K := _SPL.Count - 1 downto 0 do TObject(_SPL[K]).Free;
  for K := _IOL.Count - 1 downto 0 do TObject(_IOL[K]).Free;
  _LLL.Free;
  _LDL.Free;
  _SPL.Free;
  _IOL.Free;
  inherited Destroy;
end;

procedure emDevice.VarInit;
var
  K: integer;
begin
  for K := 0 to _LDL.Count - 1 do
    emDevice(_LDL[K]).VarInit;
end;

class function emDevice.GetDevIcon: TIcon;
begin
  Result := nil;
end;

{ The port named P of device D; the latest declared first, as a subclass's field hides its
  ancestor's. }
function PortOf(D: emDevice; const P: ansistring): emPhaseVar;
var
  K: integer;
begin
  for K := D._IOL.Count - 1 downto 0 do
  begin
    Result := emPhaseVar(D._IOL[K]);
    if Result._Id = P then Exit;
  end;
  for K := D._SPL.Count - 1 downto 0 do
  begin
    Result := emPhaseVar(D._SPL[K]);
    if Result._Id = P then Exit;
  end;
  raise Exception.Create('device "' + D._Id + '" has no port "' + P + '"');
end;

procedure BuildStructure(D: emDevice; const Makers: array of emDeviceMaker;
  const Insts: array of emInstRow; const Ports: array of emPortRow;
  const Links: array of emLinkRow; const Points: array of integer; Redef: emRedefProc);
var
  Made: array of emDevice;
  K, J, Q: integer;
  Dev: emDevice;
  V: emPhaseVar;
  L: emLink;
  Pts: array of TPoint;

  function EndOf(I: integer; const P: ansistring): emPhaseVar;
  begin
    if I < 0 then
      Result := PortOf(D, P)
    else
      Result := PortOf(Made[I], P);
  end;

begin
  SetLength(Made, Length(Insts));
  Q := 0;
  for K := 0 to High(Insts) do
  begin
    if Insts[K].R then Redef(K);
    Dev := emDevice(Makers[Insts[K].C](Insts[K].N, D));
    if Insts[K].R then emParam.ResetRedefined;
    Made[K] := Dev;
    D._LDL.Add(Dev);
    Dev._P0 := Point(Insts[K].X, Insts[K].Y);
    Dev._H := Insts[K].H;
    Dev._W := Insts[K].W;
    Dev._Pnm := Point(Insts[K].NX, Insts[K].NY);
    if Insts[K].I then Dev._Pico := Point(Insts[K].IX, Insts[K].IY);
    while (Q <= High(Ports)) and (Ports[Q].D = K) do
    begin
      V := PortOf(Dev, Ports[Q].P);
      V.Side := Ports[Q].S;
      V.Disp := Ports[Q].Disp;
      V.Pnm := Point(Ports[Q].NX, Ports[Q].NY);
      Inc(Q);
    end;
  end;
  for K := 0 to High(Links) do
  begin
    L := emLink.Create(EndOf(Links[K].A, Links[K].AP), EndOf(Links[K].B, Links[K].BP));
    D._LLL.Add(L);
    if Links[K].PN > 0 then
    begin
      SetLength(Pts, Links[K].PN);
      for J := 0 to Links[K].PN - 1 do
        Pts[J] := Point(Points[Links[K].P0 + 2 * J], Points[Links[K].P0 + 2 * J + 1]);
      L.SetPoints(Pts);
    end;
  end;
end;

end.
