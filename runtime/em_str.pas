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

end.
