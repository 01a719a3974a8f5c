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
    _IOL, _SPL: emList;
    { Local devices and links. }
    _LDL, _LLL: emList;
    _mainBC: emBChart;
    { Placement of this device as an instance. }
    _P0, _Pnm, _Pico: TPoint;
    _H, _W: integer;
    { The device's path, made the first time it is asked for: every element of a device and of
      the devices inside it starts its own path from it, so that a structure nested a thousand
      levels deep does not walk its levels again for each element. The identifier and the owner
      of a device are given when it is made and never change. }
    _PathMemo: ansistring;
    _PathMade: boolean;
    function Path: ansistring; override;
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

{ A device's constructor fails only on memory running out, which ends the run: it goes without
  the frame that would free a half-made device. }
{$implicitexceptions off}
constructor emDevice.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
begin
  { No inherited Create: emElement and TObject have no constructor that does anything, and
    calling TObject's empty one costs an exception frame for each of the many objects of a model. }
  _Id := _xId;
  _Dev := _xG;
  _Redef := TakeRedefinitions;
  _IOL := emList.Create;
  _SPL := emList.Create;
  _LDL := emList.Create;
  _LLL := emList.Create;
end;
{$implicitexceptions on}

function emDevice.Path: ansistring;
begin
  if not _PathMade then
  begin
    _PathMemo := inherited Path;
    _PathMade := true;
  end;
  Result := _PathMemo;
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

{ Reads Count number fields (an optional "-" and 1 to 9 digits, each ended by "," or ";") from
  C into Nums, C left after them; false (C at the fault) when the text does not hold them. The
  text ends with ";", so a number's digits end before the text does. One call reads all the
  numbers of an item, in few steps a character: at start-up a structure of many instances is
  read number by number. }
function ReadNumbers(var C: PAnsiChar; Stop: PAnsiChar; Nums: PInteger; Count: integer): boolean;
var
  P, First: PAnsiChar;
  V, D: integer;
  Neg: boolean;
begin
  Result := false;
  P := C;
  while Count > 0 do
  begin
    Neg := P^ = '-';
    if Neg then Inc(P);
    First := P;
    V := 0;
    D := Ord(P^) - Ord('0');
    while (D >= 0) and (D <= 9) do
    begin
      V := V * 10 + D;
      Inc(P);
      D := Ord(P^) - Ord('0');
    end;
    if (P = First) or (P - First > 9) or (P >= Stop) or ((P^ <> ',') and (P^ <> ';')) then
    begin
      C := P;
      Exit;
    end;
    if Neg then V := -V;
    Nums^ := V;
    Inc(Nums);
    Inc(P);
    Dec(Count);
  end;
  C := P;
  Result := true;
end;

{ Reads a text field (its length in bytes, ":", the bytes, then "," or ";") from C into R; R is
  kept when it holds those bytes already (a port's name read again link after link). False (C
  at the fault) when the text does not hold one. }
function ReadText(var C: PAnsiChar; Stop: PAnsiChar; var R: ansistring): boolean;
var
  P: PAnsiChar;
  Size: integer;
begin
  Result := false;
  P := C;
  Size := 0;
  while (P < Stop) and (P^ >= '0') and (P^ <= '9') and (Size <= Stop - P) do
  begin
    Size := Size * 10 + (Ord(P^) - Ord('0'));
    Inc(P);
  end;
  if (P = C) or (P >= Stop) or (P^ <> ':') or (Size >= Stop - P) then
  begin
    C := P;
    Exit;
  end;
  Inc(P);
  if (Length(R) <> Size) or ((Size > 0) and (CompareByte(R[1], P^, Size) <> 0)) then
    SetString(R, P, Size);
  Inc(P, Size);
  if (P^ <> ',') and (P^ <> ';') then
  begin
    C := P;
    Exit;
  end;
  C := P + 1;
  Result := true;
end;

procedure BuildStructure(D: emDevice; const Makers: array of emDeviceMaker;
  const Text: array of ansistring; Redef: emRedefProc);
var
  S: ansistring;
  C, Stop: PAnsiChar;      { the reading place in S and the end of S }
  K, J, N, Count: integer;
  Made: array of emDevice;
  Dev: emDevice;
  V: emPhaseVar;
  L: emLink;
  Pts: array of TPoint;
  Nums: array[0..5] of integer;  { the numbers of the item being read }
  Tag: AnsiChar;
  Name, Port, Value: ansistring;
  X: double;
  Code: integer;
  Pending, ByCode: boolean;

  procedure Bad;
  begin
    raise Exception.Create('the structure''s text is damaged at ' +
      IntToStr(C - PAnsiChar(S) + 1));
  end;

  { Reads Count numbers, at most Length(Nums), into Nums. }
  procedure Numbers(Count: integer);
  begin
    if not ReadNumbers(C, Stop, @Nums[0], Count) then Bad;
  end;

  function Num: integer;
  begin
    Numbers(1);
    Result := Nums[0];
  end;

  procedure Str(var R: ansistring);
  begin
    if not ReadText(C, Stop, R) then Bad;
  end;

  function RealText: double;
  begin
    Str(Value);
    Val(Value, Result, Code);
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
  N := 0;
  for K := 0 to High(Text) do Inc(N, Length(Text[K]));
  SetLength(S, N);
  N := 0;
  for K := 0 to High(Text) do
  begin
    if Length(Text[K]) > 0 then Move(Text[K][1], S[N + 1], Length(Text[K]));
    Inc(N, Length(Text[K]));
  end;
  C := PAnsiChar(S);
  Stop := C + Length(S);
  if (Stop > C) and ((Stop - 1)^ <> ';') then
  begin
    C := Stop;
    Bad;
  end;
  Count := 0;
  Dev := nil;
  Pending := false;
  ByCode := false;
  while C < Stop do
  begin
    Tag := C^;
    Inc(C);
    case Tag of
      'D', 'N', 'B':
        begin
          Str(Name);
          Pending := true;
          case Tag of
            'D':
              begin
                X := RealText;
                emParam.Redefine(Name, emDouble.Create(X));
              end;
            'N': emParam.Redefine(Name, emInteger.Create(Num));
          else
            emParam.Redefine(Name, emBoolean.Create(Num <> 0));
          end;
        end;
      'R':
        begin
          if C^ <> ';' then Bad;
          Inc(C);
          ByCode := true;
        end;
      'I':
        begin
          J := Num;
          if (J < 0) or (J > High(Makers)) then Bad;
          Str(Name);
          if ByCode then Redef(Count);
          Dev := emDevice(Makers[J](Name, D));
          if Pending or ByCode then emParam.ResetRedefined;
          Pending := false;
          ByCode := false;
          if Count = Length(Made) then SetLength(Made, 2 * Count + 16);
          Made[Count] := Dev;
          Inc(Count);
          D._LDL.Add(Dev);
          Numbers(6);
          Dev._P0 := Point(Nums[0], Nums[1]);
          Dev._H := Nums[2];
          Dev._W := Nums[3];
          Dev._Pnm := Point(Nums[4], Nums[5]);
        end;
      'C':
        begin
          if Dev = nil then Bad;
          Numbers(2);
          Dev._Pico := Point(Nums[0], Nums[1]);
        end;
      'P':
        begin
          if Dev = nil then Bad;
          Str(Port);
          V := PortOf(Dev, Port);
          V.Side := Num;
          V.Disp := RealText;
          Numbers(2);
          V.Pnm := Point(Nums[0], Nums[1]);
        end;
      'L':
        begin
          J := Num;
          Str(Name);
          K := Num;
          Str(Port);
          L := emLink.Create(EndOf(J, Name), EndOf(K, Port));
          D._LLL.Add(L);
          N := Num;
          if (N < 0) or (N > Stop - C) then Bad;
          if N > 0 then
          begin
            { A point is two integers, x then y. }
            if Length(Pts) < N then SetLength(Pts, 2 * N);
            if not ReadNumbers(C, Stop, PInteger(@Pts[0]), 2 * N) then Bad;
            L.SetPoints(Slice(Pts, N));
          end;
        end;
    else
      Dec(C);
      Bad;
    end;
    if (C - 1)^ <> ';' then Bad;
  end;
end;

end.
