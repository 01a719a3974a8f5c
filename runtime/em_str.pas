{ Devices: a device holds its phase variables, its local devices and links, and its main
  behaviour chart. mainDevClass is the test-bench class the model program simulates. }
unit em_str;
{$mode delphi}
interface
uses SysUtils, Classes, Types, Graphics, em_glob, em_basic, em_value, em_var, em_behav;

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

  { Creates a local device of one class (each class reintroduces its constructor, so the unit
    of the structure gives one maker per class). The device comes back as a Pointer: Free Pascal
    takes time exponential in the depth of a class chain to convert a class to its ancestor. }
  emDeviceMaker = function(const AName: ansistring; AOwner: emDevice): Pointer;
  { Gives the actual parameters of instance K (emParam.Redefine) before it is created. }
  emRedefProc = procedure(K: integer) of object;

{ A device's local structure as data: the generated text of a large structure, which the
  device's constructor hands to BuildStructure in pieces (their concatenation is the text; a
  piece may end anywhere). The text is a sequence of items, each a tag letter, then its fields
  separated by ",", then ";". A number is a decimal integer; a text is its length in bytes, ":"
  and the bytes (a name, or a real number in Pascal's decimal form). Instances are numbered from
  0 in the order of their I items; -1 names the device itself.

    item                              meaning
    D <name>,<text>                   actual parameter <name> of the next instance: a double
    N <name>,<number>                 the same, an integer
    B <name>,<0 or 1>                 the same, a boolean
    R                                 the next instance's actual parameters come from Redef(K)
    I <class>,<name>,<x>,<y>,<h>,<w>,<nx>,<ny>
                                      an instance: its class (an index into the makers), its
                                      name, its box and the place of its name
    C <x>,<y>                         the place of the last instance's icon
    P <port>,<side>,<disp text>,<nx>,<ny>
                                      the placement of a port of the last instance
    L <a>,<port a>,<b>,<port b>,<n>,<x1>,<y1>,...,<xn>,<yn>
                                      a link from instance a's port to instance b's, with its
                                      n points

  A structure of many instances costs the Pascal compiler a few bytes of text per instance,
  where a statement or a constant per item would cost kilobytes. }

{ Creates D's local devices in the order of their I items, each placed and its ports placed,
  then D's links in the order of their L items: what a constructor writing one statement per
  item would do. A text that does not follow the form raises an exception. }
procedure BuildStructure(D: emDevice; const Makers: array of emDeviceMaker;
  const Text: array of ansistring; Redef: emRedefProc);

{ The local device of D named Name (a field of D's class that its code names is set from it
  once the structure is built). Raises an exception when there is none. }
function LocalDevice(D: emDevice; const Name: ansistring): Pointer;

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

function LocalDevice(D: emDevice; const Name: ansistring): Pointer;
var
  K: integer;
begin
  for K := 0 to D._LDL.Count - 1 do
  begin
    Result := D._LDL[K];
    if emDevice(Result)._Id = Name then Exit;
  end;
  raise Exception.Create('device "' + D._Id + '" has no local device "' + Name + '"');
end;

procedure BuildStructure(D: emDevice; const Makers: array of emDeviceMaker;
  const Text: array of ansistring; Redef: emRedefProc);
var
  S: ansistring;
  P, Len, K, J, N, Count: integer;
  Made: array of emDevice;
  Dev: emDevice;
  V: emPhaseVar;
  L: emLink;
  Pts: array of TPoint;
  Tag: AnsiChar;
  Name, Port: ansistring;
  A: integer;
  Code: integer;
  Pending, ByCode: boolean;

  procedure Bad;
  begin
    raise Exception.Create('the structure''s text is damaged at ' + IntToStr(P));
  end;

  { Steps over the separator that ends a field. }
  procedure Next;
  begin
    if (P > Len) or not (S[P] in [',', ';']) then Bad;
    Inc(P);
  end;

  function Num: integer;
  var
    Neg: boolean;
    Digits: integer;
  begin
    Result := 0;
    Neg := (P <= Len) and (S[P] = '-');
    if Neg then Inc(P);
    Digits := 0;
    while (P <= Len) and (S[P] in ['0'..'9']) do
    begin
      Result := Result * 10 + (Ord(S[P]) - Ord('0'));
      Inc(P);
      Inc(Digits);
    end;
    if (Digits = 0) or (Digits > 9) then Bad;
    if Neg then Result := -Result;
    Next;
  end;

  function Str: ansistring;
  var
    Size: integer;
  begin
    Size := 0;
    while (P <= Len) and (S[P] in ['0'..'9']) do
    begin
      Size := Size * 10 + (Ord(S[P]) - Ord('0'));
      Inc(P);
      if Size > Len then Bad;
    end;
    if (P > Len) or (S[P] <> ':') or (P + Size > Len) then Bad;
    Result := Copy(S, P + 1, Size);
    P := P + 1 + Size;
    Next;
  end;

  function RealText: double;
  begin
    Val(Str, Result, Code);
    if Code <> 0 then Bad;
  end;

  function EndOf(I: integer; const APort: ansistring): emPhaseVar;
  begin
    if I < 0 then
      Result := PortOf(D, APort)
    else if I < Count then
      Result := PortOf(Made[I], APort)
    else
    begin
      Result := nil;
      Bad;
    end;
  end;

begin
  S := '';
  for K := 0 to High(Text) do S := S + Text[K];
  Len := Length(S);
  P := 1;
  Count := 0;
  Dev := nil;
  Pending := false;
  ByCode := false;
  while P <= Len do
  begin
    Tag := S[P];
    Inc(P);
    case Tag of
      'D', 'N', 'B':
        begin
          Name := Str;
          Pending := true;
          case Tag of
            'D': emParam.Redefine(Name, emDouble.Create(RealText));
            'N': emParam.Redefine(Name, emInteger.Create(Num));
          else
            emParam.Redefine(Name, emBoolean.Create(Num <> 0));
          end;
        end;
      'R':
        begin
          Next;
          ByCode := true;
        end;
      'I':
        begin
          A := Num;
          if (A < 0) or (A > High(Makers)) then Bad;
          Name := Str;
          if ByCode then Redef(Count);
          Dev := emDevice(Makers[A](Name, D));
          if Pending or ByCode then emParam.ResetRedefined;
          Pending := false;
          ByCode := false;
          if Count = Length(Made) then SetLength(Made, 2 * Count + 16);
          Made[Count] := Dev;
          Inc(Count);
          D._LDL.Add(Dev);
          Dev._P0.X := Num;
          Dev._P0.Y := Num;
          Dev._H := Num;
          Dev._W := Num;
          Dev._Pnm.X := Num;
          Dev._Pnm.Y := Num;
        end;
      'C':
        begin
          if Dev = nil then Bad;
          Dev._Pico.X := Num;
          Dev._Pico.Y := Num;
        end;
      'P':
        begin
          if Dev = nil then Bad;
          V := PortOf(Dev, Str);
          V.Side := Num;
          V.Disp := RealText;
          V.Pnm.X := Num;
          V.Pnm.Y := Num;
        end;
      'L':
        begin
          A := Num;
          Name := Str;
          J := Num;
          Port := Str;
          L := emLink.Create(EndOf(A, Name), EndOf(J, Port));
          D._LLL.Add(L);
          N := Num;
          if N > 0 then
          begin
            SetLength(Pts, N);
            for J := 0 to N - 1 do
            begin
              Pts[J].X := Num;
              Pts[J].Y := Num;
            end;
            L.SetPoints(Pts);
          end;
        end;
    else
      Dec(P);
      Bad;
    end;
    if S[P - 1] <> ';' then Bad;
  end;
end;

end.
